/*
 * Draws one page with a row per evaluated target, ROC curves on the left and calibration on the
 * right, and returns it as SVG or PNG bytes. EvaluationPlot creates the surface, computes each
 * target's metrics once and passes them to DrawRoc and DrawCalibration, which both start from
 * DrawFrame and place their points through the Frame it returns. Colour, dash, font and
 * transformation live in the shared cairo context, so a step that changes one affects what is
 * drawn next. The bytes are complete after the surface is finished for SVG, or after the separate
 * PNG write.
 */
#include "evaluation_plot.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace bnpmml_cli {

namespace {

constexpr double kPanel = 360;  // a square panel's side
constexpr double kMargin = 56;  // room for the axes' labels
// A row is 472 units high (360 plus a margin of 56 above and below) and the page 944 wide, so a
// row's second panel starts at x = 472.
constexpr double kRowHeight = kPanel + 2 * kMargin;
constexpr double kWidth = 2 * (kPanel + 2 * kMargin);

// A palette that stays apart for the common few states; later states reuse
// it.
constexpr double kColours[][3] = {{0.12, 0.47, 0.71}, {0.84, 0.15, 0.16},
                                  {0.17, 0.63, 0.17}, {0.58, 0.40, 0.74},
                                  {1.00, 0.50, 0.05}, {0.55, 0.34, 0.29},
                                  {0.89, 0.47, 0.76}, {0.50, 0.50, 0.50},
                                  {0.74, 0.74, 0.13}, {0.09, 0.75, 0.81}};

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// cairo may call this several times with successive chunks, so they are appended in order;
// `closure` must point to the std::string that collects them.
cairo_status_t Append(void* closure, const unsigned char* data,
                      unsigned int length) {
  static_cast<std::string*>(closure)->append(
      reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// `y` is the baseline. Centring uses the inked box: ink 20 wide with a bearing of 1, centred on
// 100, starts at 89 so that the ink spans 90 to 110.
void Text(cairo_t* cr, double x, double y, const std::string& text, double size,
          bool centred = false) {
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  cairo_move_to(cr, centred ? x - e.width / 2 - e.x_bearing : x, y);
  cairo_show_text(cr, text.c_str());
}

std::string Fixed(double x, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", digits, x);
  return buf;
}

// A unit square from (x, y) at its top left, with ticks at tenths and the
// diagonal; `to` maps a point of the square to the page.
struct Frame {
  double x, y;
  // Page y grows downwards, hence 1 - v. With the square at (56, 56), the point (0.5, 0.25) lands
  // at (236, 326).
  void To(double u, double v, double* px, double* py) const {
    *px = x + u * kPanel;
    *py = y + (1 - v) * kPanel;
  }
};

Frame DrawFrame(cairo_t* cr, double x, double y, const std::string& title,
                const std::string& xLabel, const std::string& yLabel) {
  const Frame f{x + kMargin, y + kMargin};
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, f.x, f.y, kPanel, kPanel);
  cairo_stroke(cr);
  for (int i = 0; i <= 10; i += 2) {
    const double t = i / 10.0;
    double px, py;
    f.To(t, 0, &px, &py);
    Text(cr, px, py + 14, Fixed(t, 1), 10, true);
    f.To(0, t, &px, &py);
    Text(cr, px - 24, py + 4, Fixed(t, 1), 10);
  }
  Text(cr, f.x + kPanel / 2, f.y - 12, title, 13, true);
  Text(cr, f.x + kPanel / 2, f.y + kPanel + 32, xLabel, 11, true);
  // The rotation makes the label read from bottom to top around the translated origin; without the
  // restore, everything drawn later would be turned as well.
  cairo_save(cr);
  cairo_translate(cr, f.x - 34, f.y + kPanel / 2);
  cairo_rotate(cr, -M_PI / 2);
  Text(cr, 0, 0, yLabel, 11, true);
  cairo_restore(cr);
  // Chance, or perfect calibration.
  const double dash[] = {4, 4};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_move_to(cr, f.x, f.y + kPanel);
  cairo_line_to(cr, f.x + kPanel, f.y);
  cairo_stroke(cr);
  // The dash pattern stays in the context until it is reset, and the curves drawn next are meant
  // to be solid.
  cairo_set_dash(cr, nullptr, 0, 0);
  return f;
}

void DrawRoc(cairo_t* cr, const bnpmml::Variable& var,
             const TargetEvaluation& r, const bnpmml::TargetMetrics& m,
             double y) {
  const Frame f = DrawFrame(cr, 0, y,
                            var.name +
                                ": ROC, one state against "
                                "the rest",
                            "false positive rate", "true positive rate");
  // The legend lists the drawn states top-down in state order.
  int drawn = 0;
  // Counting first lets the legend end 12 units above the panel's bottom: with three curves the
  // lines sit 40, 26 and 12 above it. This relies on the AUC being NaN for just those states whose
  // curve is empty.
  for (std::size_t s = 0; s < var.states.size(); ++s)
    if (!std::isnan(m.auc[s])) ++drawn;
  int legend = 0;
  for (std::size_t s = 0; s < var.states.size(); ++s) {
    const std::vector<bnpmml::RocPoint> curve =
        r.metrics.RocCurve(static_cast<int>(s));
    if (curve.empty()) continue;
    // The colour follows the state's index, so a state skipped for lack of a curve does not shift
    // the colours of the others.
    const double* c = kColours[s % (sizeof kColours / sizeof kColours[0])];
    cairo_set_source_rgb(cr, c[0], c[1], c[2]);
    cairo_set_line_width(cr, 1.5);
    double px, py;
    f.To(curve[0].falsePositiveRate, curve[0].truePositiveRate, &px, &py);
    cairo_move_to(cr, px, py);
    for (const bnpmml::RocPoint& p : curve) {
      f.To(p.falsePositiveRate, p.truePositiveRate, &px, &py);
      cairo_line_to(cr, px, py);
    }
    cairo_stroke(cr);
    Text(cr, f.x + kPanel * 0.45, f.y + kPanel - 12 - 14 * (drawn - 1 - legend),
         var.states[s] + "  AUC " + Fixed(m.auc[s], 3), 10);
    ++legend;
  }
}

void DrawCalibration(cairo_t* cr, const bnpmml::Variable& var,
                     const bnpmml::TargetMetrics& m, double y) {
  const Frame f = DrawFrame(
      cr, kPanel + 2 * kMargin, y, var.name + ": calibration",
      "mean probability of the predicted state", "share predicted right");
  cairo_set_source_rgb(cr, kColours[0][0], kColours[0][1], kColours[0][2]);
  cairo_set_line_width(cr, 1.5);
  // Empty bins are skipped, so the line joins the filled bins on either side of a gap.
  bool first = true;
  for (const bnpmml::CalibrationBin& bin : m.calibration) {
    if (!bin.count) continue;
    double px, py;
    f.To(bin.meanPredicted, bin.observed, &px, &py);
    if (first)
      cairo_move_to(cr, px, py);
    else
      cairo_line_to(cr, px, py);
    first = false;
  }
  cairo_stroke(cr);
  // The dots come after the line is stroked, since an arc added to an open path would be joined to
  // it. A single filled bin shows as a dot alone.
  for (const bnpmml::CalibrationBin& bin : m.calibration) {
    if (!bin.count) continue;
    double px, py;
    f.To(bin.meanPredicted, bin.observed, &px, &py);
    cairo_arc(cr, px, py, 3, 0, 2 * M_PI);
    cairo_fill(cr);
  }
}

}  // namespace

std::string EvaluationPlot(const bnpmml::Network& net,
                           const std::vector<TargetEvaluation>& results,
                           bool png) {
  const double height = kRowHeight * static_cast<double>(results.size());
  // Declared before the surface so that it outlives it: the SVG surface writes into this string
  // until it is finished or destroyed.
  std::string bytes;
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
      png ? cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                       static_cast<int>(kWidth),
                                       static_cast<int>(height))
          : cairo_svg_surface_create_for_stream(Append, &bytes, kWidth,
                                                height));
  {
    std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    // An RGB24 image starts out black and an SVG page transparent, so the white ground has to be
    // painted.
    cairo_paint(cr.get());
    cairo_select_font_face(cr.get(), "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    for (std::size_t k = 0; k < results.size(); ++k) {
      const bnpmml::Variable& var = net.variables[results[k].target];
      const bnpmml::TargetMetrics m = results[k].metrics.Compute();
      const double y = kRowHeight * static_cast<double>(k);
      DrawRoc(cr.get(), var, results[k], m, y);
      DrawCalibration(cr.get(), var, m, y);
    }
    // A cairo context keeps its first error and ignores later drawing, so one check after the loop
    // covers every call in it.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error(cairo_status_to_string(cairo_status(cr.get())));
  }
  if (png && cairo_surface_write_to_png_stream(surface.get(), Append, &bytes) !=
                 CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("the PNG could not be made");
  // Finishing writes out the rest of the SVG; it has to happen before `bytes` is returned, and its
  // failures show up in the status read next.
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(
        cairo_status_to_string(cairo_surface_status(surface.get())));
  return bytes;
}

}  // namespace bnpmml_cli
