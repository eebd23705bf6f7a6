// The page of `bnpmml serve`: draws the network from the server's layout,
// a bar per state, and asks the server again whenever a state is clicked.
"use strict";
(function () {
  const SVG = "http://www.w3.org/2000/svg";
  const BAR = 48;  // as wide as the bars of the pictures `convert` draws
  const PAD = 4;
  const page = {
    net: null,
    byName: new Map(),   // name -> variable
    boxes: new Map(),    // name -> {group, rows}
    evidence: {},        // name -> state
    view: null,          // {whole, focus, radius}
    asked: 0,            // the latest question; older answers are dropped
    updates: 0,
    clickedAt: 0,
    zoom: {x: 0, y: 0, k: 1},
  };
  const $ = (id) => document.getElementById(id);

  function make(tag, attributes, parent) {
    const e = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
    if (parent) parent.appendChild(e);
    return e;
  }

  async function ask(path, body) {
    const init = body === undefined ? {} : {
      method: "POST",
      headers: {"Content-Type": "application/json"},
      body: JSON.stringify(body),
    };
    const response = await fetch(path, init);
    let data = null;
    try {
      data = await response.json();
    } catch (e) {
      data = {error: "the server's answer is not JSON"};
    }
    return {status: response.status, data};
  }

  function say(text, kind) {
    const m = $("message");
    m.textContent = text;
    m.className = kind || "";
  }

  // --- drawing ---------------------------------------------------------

  function arcPath(arc) {
    const p = arc.path;
    if (!p.length) return "";
    let d = "M" + p[0][0] + "," + p[0][1];
    for (let i = 1; i + 2 < p.length; i += 3)
      d += " C" + p[i] + " " + p[i + 1] + " " + p[i + 2];
    if (arc.head) d += " L" + arc.head[0] + "," + arc.head[1];
    return d;
  }

  const PCT = 36;  // room for "100.0%"

  // The layout sized the boxes with the layout engine's font metrics; a
  // text the browser draws wider is narrowed to fit, so that boxes never
  // grow into their neighbours.
  function fitText(text, room) {
    if (room > 0 && text.getComputedTextLength() > room) {
      text.setAttribute("textLength", room);
      text.setAttribute("lengthAdjust", "spacingAndGlyphs");
    }
  }

  function drawBox(box, parent) {
    const variable = page.byName.get(box.variable);
    const h = box.height;
    const g = make("g", {class: "box", "data-variable": variable.name}, parent);
    const frame = make("rect", {class: "frame", height: h, rx: 5, ry: 5}, g);
    const rowH = h / (variable.states.length + 1);
    const name = make("text", {class: "name", y: rowH / 2}, g);
    name.textContent = variable.name;
    const rows = [];
    variable.states.forEach((s, i) => {
      const y = rowH * (i + 1);
      const row = make("g", {
        class: "state",
        "data-variable": variable.name,
        "data-state": s,
        "data-probability": "",
      }, g);
      const hit = make("rect", {class: "hit", x: 1, y: y, height: rowH}, row);
      const label = make("text", {class: "state-name", x: PAD, y: y + rowH / 2}, row);
      label.textContent = s;
      const trough = make("rect", {class: "trough", y: y + rowH / 2 - 4, width: BAR, height: 8}, row);
      const bar = make("rect", {class: "bar", y: y + rowH / 2 - 4, width: 0, height: 8}, row);
      const pct = make("text", {class: "pct", y: y + rowH / 2}, row);
      row.addEventListener("click", (event) => {
        event.stopPropagation();
        toggle(variable.name, s);
      });
      rows.push({row, bar, pct, hit, trough, label, state: s});
    });
    const w = box.width;
    fitText(name, w - 2 * PAD);
    g.setAttribute("transform", "translate(" + (box.x - w / 2) + "," + (box.y - h / 2) + ")");
    frame.setAttribute("width", w);
    name.setAttribute("x", w / 2);
    const barX = w - PAD - PCT - 4 - BAR;
    for (const r of rows) {
      fitText(r.label, barX - 2 * PAD);
      r.hit.setAttribute("width", w - 2);
      r.trough.setAttribute("x", barX);
      r.bar.setAttribute("x", barX);
      r.pct.setAttribute("x", w - PAD);
    }
    g.addEventListener("dblclick", (event) => {
      event.stopPropagation();
      if (!page.view.whole) showNeighbourhood(variable.name).then(() => centre(variable.name));
    });
    page.boxes.set(variable.name, {group: g, rows});
  }

  function draw(layout) {
    const port = $("viewport");
    port.replaceChildren();
    page.boxes.clear();
    const arcs = make("g", {class: "arcs"}, port);
    for (const arc of layout.arcs)
      make("path", {class: "arc", d: arcPath(arc), "marker-end": "url(#arrow)"}, arcs);
    const boxes = make("g", {class: "boxes"}, port);
    for (const box of layout.boxes) drawBox(box, boxes);
    page.layout = layout;
    markHiddenNeighbours();
    noteView();
  }

  // A box whose neighbours are not all shown has a dashed frame.
  function markHiddenNeighbours() {
    if (page.view.whole) return;
    const shown = page.boxes;
    for (const v of page.net.variables) {
      for (const p of v.parents) {
        if (shown.has(v.name) !== shown.has(p)) {
          const inside = shown.has(v.name) ? v.name : p;
          shown.get(inside).group.classList.add("hidden-neighbours");
        }
      }
    }
  }

  function noteView() {
    const n = page.net.variables.length;
    const note = $("view-note");
    if (page.view.whole) {
      note.textContent = "All " + n + " variables. Click a state to observe it, click again to clear it; drag to pan, wheel to zoom.";
    } else {
      note.textContent = "The " + page.boxes.size + " of " + n + " variables within " +
        page.view.radius + " arcs of " + page.view.focus +
        ". Dashed boxes have more neighbours: double-click one to move there, or show the whole network.";
    }
    $("whole").hidden = page.view.whole;
  }

  // --- answers -----------------------------------------------------------

  function probabilityText(p) {
    if (p === 1) return "1";
    return p >= 1e-4 ? p.toPrecision(4) : p.toExponential(3);
  }

  function showAnswer(answer) {
    $("graph").classList.remove("impossible");
    const e = $("evidence");
    e.dataset.impossible = "false";
    e.dataset.probabilityOfEvidence = String(answer.probabilityOfEvidence);
    e.textContent = Object.keys(answer.evidence).length ?
      "P(evidence) = " + probabilityText(answer.probabilityOfEvidence) :
      "P(evidence) = 1 (no findings)";
    for (const [name, box] of page.boxes) {
      const post = answer.posteriors[name];
      const observed = Object.prototype.hasOwnProperty.call(page.evidence, name);
      box.group.classList.toggle("observed", observed);
      for (const r of box.rows) {
        const p = post ? post[r.state] : 0;
        r.row.dataset.probability = String(p);
        r.row.classList.toggle("chosen", observed && page.evidence[name] === r.state);
        r.bar.setAttribute("width", Math.max(0, Math.min(1, p)) * BAR);
        r.pct.textContent = (100 * p).toFixed(1) + "%";
      }
    }
  }

  function showImpossible(message) {
    $("graph").classList.add("impossible");
    const e = $("evidence");
    e.dataset.impossible = "true";
    e.dataset.probabilityOfEvidence = "0";
    e.textContent = "P(evidence) = 0: impossible";
    for (const [name, box] of page.boxes) {
      const observed = Object.prototype.hasOwnProperty.call(page.evidence, name);
      box.group.classList.toggle("observed", observed);
      for (const r of box.rows) {
        r.row.dataset.probability = "";
        r.row.classList.toggle("chosen", observed && page.evidence[name] === r.state);
        r.bar.setAttribute("width", 0);
        r.pct.textContent = "impossible";
      }
    }
    say("These findings are impossible (" + message + "): clear one of them.", "impossible");
  }

  async function update() {
    const question = ++page.asked;
    const {status, data} = await ask("/api/query", {
      evidence: page.evidence,
      targets: Array.from(page.boxes.keys()),
    });
    if (question !== page.asked) return;
    if (status === 200) {
      say("");
      showAnswer(data);
    } else if (data && data.impossible) {
      showImpossible(data.error);
    } else {
      say((data && data.error) || "the query failed (" + status + ")", "impossible");
    }
    page.updates += 1;
    document.body.dataset.updates = String(page.updates);
    if (page.clickedAt)
      document.body.dataset.updateMs = (performance.now() - page.clickedAt).toFixed(1);
  }

  function toggle(name, state) {
    page.clickedAt = performance.now();
    if (page.evidence[name] === state) delete page.evidence[name];
    else page.evidence[name] = state;
    return update();
  }

  // --- views -------------------------------------------------------------

  async function showLayout(path, view) {
    const {status, data} = await ask(path);
    if (status !== 200) {
      say(data.error || "no layout (" + status + ")", "impossible");
      return false;
    }
    page.view = view;
    draw(data);
    fit();
    await update();
    return true;
  }

  function showNeighbourhood(name) {
    const radius = page.view.radius;
    return showLayout("/api/layout?focus=" + encodeURIComponent(name) + "&radius=" + radius,
                      {whole: false, focus: name, radius});
  }

  function findName(text) {
    if (page.byName.has(text)) return text;
    const lower = text.toLowerCase();
    const names = page.net.variables.map((v) => v.name);
    return names.find((n) => n.toLowerCase() === lower) ||
      names.find((n) => n.toLowerCase().startsWith(lower)) ||
      names.find((n) => n.toLowerCase().includes(lower));
  }

  async function search(text) {
    text = text.trim();
    if (!text) return;
    const name = findName(text);
    if (!name) {
      say("no variable '" + text + "'", "impossible");
      return;
    }
    say("");
    if (!page.boxes.has(name)) await showNeighbourhood(name);
    centre(name);
  }

  // --- zoom and pan ------------------------------------------------------

  function applyZoom() {
    const z = page.zoom;
    $("viewport").setAttribute("transform", "translate(" + z.x + "," + z.y + ") scale(" + z.k + ")");
  }

  function fit() {
    const r = $("graph").getBoundingClientRect();
    const l = page.layout;
    const k = Math.min(1, (r.width - 20) / Math.max(1, l.width), (r.height - 20) / Math.max(1, l.height));
    page.zoom = {k: Math.max(0.05, k), x: 0, y: 0};
    page.zoom.x = (r.width - l.width * page.zoom.k) / 2;
    page.zoom.y = (r.height - l.height * page.zoom.k) / 2;
    applyZoom();
  }

  function centre(name) {
    const box = page.layout.boxes.find((b) => b.variable === name);
    if (!box) return;
    const r = $("graph").getBoundingClientRect();
    const k = Math.max(page.zoom.k, 1);
    page.zoom = {k, x: r.width / 2 - box.x * k, y: r.height / 2 - box.y * k};
    // A box taller than the view shows from its top.
    if (box.height * k > r.height - 20) page.zoom.y = 10 - (box.y - box.height / 2) * k;
    applyZoom();
    for (const b of page.boxes.values()) b.group.classList.remove("found");
    page.boxes.get(name).group.classList.add("found");
  }

  function enableZoomAndPan() {
    const svg = $("graph");
    svg.addEventListener("wheel", (event) => {
      event.preventDefault();
      const r = svg.getBoundingClientRect();
      const px = event.clientX - r.left, py = event.clientY - r.top;
      const z = page.zoom;
      const k = Math.min(8, Math.max(0.02, z.k * Math.exp(-event.deltaY / 500)));
      z.x = px - (px - z.x) * (k / z.k);
      z.y = py - (py - z.y) * (k / z.k);
      z.k = k;
      applyZoom();
    }, {passive: false});
    let drag = null;
    svg.addEventListener("pointerdown", (event) => {
      if (event.target.closest(".state")) return;
      drag = {x: event.clientX, y: event.clientY, zx: page.zoom.x, zy: page.zoom.y};
      svg.classList.add("panning");
      svg.setPointerCapture(event.pointerId);
    });
    svg.addEventListener("pointermove", (event) => {
      if (!drag) return;
      page.zoom.x = drag.zx + event.clientX - drag.x;
      page.zoom.y = drag.zy + event.clientY - drag.y;
      applyZoom();
    });
    const end = () => {
      drag = null;
      svg.classList.remove("panning");
    };
    svg.addEventListener("pointerup", end);
    svg.addEventListener("pointercancel", end);
  }

  // --- start -------------------------------------------------------------

  async function start() {
    const {status, data} = await ask("/api/network");
    if (status !== 200) {
      say(data.error || "the network cannot be shown (" + status + ")", "impossible");
      return;
    }
    page.net = data;
    for (const v of data.variables) page.byName.set(v.name, v);
    const title = data.title || data.name || "network";
    $("title").textContent = title;
    document.title = title + " - bnpmml";
    const list = $("variable-names");
    for (const v of data.variables) {
      const o = document.createElement("option");
      o.value = v.name;
      list.appendChild(o);
    }
    page.view = data.view;
    draw(data.layout);
    fit();
    enableZoomAndPan();
    $("search").addEventListener("submit", (event) => {
      event.preventDefault();
      search($("search-text").value);
    });
    $("clear").addEventListener("click", () => {
      page.evidence = {};
      page.clickedAt = performance.now();
      update();
    });
    $("whole").addEventListener("click", () => {
      showLayout("/api/layout", {whole: true, focus: null, radius: page.view.radius});
    });
    await update();
    document.body.dataset.firstRenderMs = performance.now().toFixed(1);
    document.body.dataset.ready = "true";
  }

  start();
})();
