// Pictures of a network: which variables are drawn and how, the DOT text
// and the SVG or PNG made from it, and the layout itself for a program that
// draws the boxes on its own (the browser view).
#ifndef BNPMML_NETWORK_PICTURE_H_
#define BNPMML_NETWORK_PICTURE_H_

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "bnpmml/load.h"
#include "bnpmml/network.h"
#include "bnpmml/network_export.h"

namespace bnpmml {

struct PictureOptions {
  // The graph's name, the SVG's title; the network's name when empty.
  std::string title;
  // The variables drawn, with the arcs among them; every variable when
  // empty. Indexes out of range are passed over.
  std::vector<int> variables;
  bool leftToRight = false;  // ranks from left to right instead of downwards
  bool states = false;       // each box lists its states
  // Either empty or one per variable of the network: the probability of each
  // of its states, drawn as a bar and a percentage beside the state (boxes
  // list their states then, whatever `states` says).
  std::vector<std::vector<double>> beliefs;
  // Either empty or one per variable: the observed state, or -1.
  std::vector<int> observed;
};

// The variables at most `radius` arcs away from `v`, the arcs followed either
// way: `v` first, then by distance, each distance in index order. Empty for
// a `v` out of range; a negative radius is taken as 0.
BNPMML_NETWORK_EXPORT std::vector<int> Neighbourhood(const Network& net, int v,
                                                     int radius);

// The DOT text of the picture. Throws WriteError as the writers do.
BNPMML_NETWORK_EXPORT void WriteDot(const Network& net, std::ostream& out,
                                    const PictureOptions& options);

// The picture laid out with the dot layout, as SVG or PNG (`format`). Throws
// WriteError as the writers do, for another format, and, naming what
// Graphviz said, when the layout or the rendering fails.
BNPMML_NETWORK_EXPORT void WritePicture(const Network& net, Format format,
                                        std::ostream& out,
                                        const PictureOptions& options);

// Where the dot layout puts each box and arc, in points, the origin at the
// top left and y growing downwards.
struct PlacedBox {
  int variable = -1;
  double x = 0, y = 0;  // the centre
  double width = 0, height = 0;
};
struct PlacedArc {
  int from = -1, to = -1;
  // A cubic Bézier path: a start point, then three points per segment.
  std::vector<std::pair<double, double>> path;
  // Where the arrow's head points, when the layout gives one apart from the
  // path's end.
  bool hasHead = false;
  std::pair<double, double> head{0, 0};
};
struct Placement {
  double width = 0, height = 0;
  std::vector<PlacedBox> boxes;  // in the order of options.variables
  std::vector<PlacedArc> arcs;
};

// The layout of the picture WritePicture would draw with `options`. Throws
// WriteError as WritePicture does.
BNPMML_NETWORK_EXPORT Placement PlacePicture(const Network& net,
                                             const PictureOptions& options);

}  // namespace bnpmml

#endif  // BNPMML_NETWORK_PICTURE_H_
