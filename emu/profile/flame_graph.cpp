/*
 * Draws profiler stacks as a flame graph in one SVG string. flameGraphSvg() merges the stacks into
 * a Tree by function name, sizes the picture from the tree's depth, and has Writer::frame() walk
 * it from the root in the bottom row upwards. Each frame becomes a group whose class, data-d,
 * title, rect and text are read by zoomScript in the viewer, so the markup and the script have to
 * change together.
 */
#include "flame_graph.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

#include "svg_text.hpp"

namespace emu {

namespace {

// cycles includes the children's: a stack adds its cycles to each node on its path. The children's
// sum therefore doesn't exceed the parent's, and the difference is what was spent in the function
// itself.
struct Tree {
    std::uint64_t cycles = 0;
    std::map<std::string, std::unique_ptr<Tree>> children;  // by name: the frames in name order
};

// Levels above t: 0 for a leaf, 2 for a root with a child and a grandchild. Frames too narrow to
// be drawn count too.
std::size_t depthOf(const Tree& t) {
    std::size_t d = 0;
    for (const auto& [name, c] : t.children) d = std::max(d, 1 + depthOf(*c));
    return d;
}

// A warm colour from the name, so that a function keeps its colour between graphs.
std::string colourOf(const std::string& name) {
    // A 32-bit FNV-1a hash, which gives the same value in each run, as std::hash need not. The
    // remainders keep red in 205-254, green in 80-209 and blue in 40-89.
    std::uint32_t h = 2166136261u;
    for (const unsigned char c : name) h = (h ^ c) * 16777619u;
    const unsigned r = 205 + h % 50, g = 80 + (h >> 8) % 130, b = 40 + (h >> 16) % 50;
    return "rgb(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ")";
}

// State for one drawing: frame() appends to out, and the other members stay as flameGraphSvg() set
// them.
struct Writer {
    const FlameGraphLayout& layout;
    double scale;  // px per cycle
    double baseY;  // top of the bottom row
    std::uint64_t total;
    std::string out;

    void frame(const std::string& name, const Tree& t, std::size_t depth, double x) {
        const double w = static_cast<double>(t.cycles) * scale;
        // Dropping the frame drops its children as well, which loses nothing wide enough to draw,
        // since a child is no wider than its parent.
        if (w < layout.minWidth) return;
        // y grows downwards in SVG, so deeper calls get smaller values: with a frameHeight of 16,
        // depth 2 lies 32 px above the bottom row.
        const double y = baseY - static_cast<double>(depth) * layout.frameHeight;
        const double percent = total == 0 ? 0.0 : 100.0 * static_cast<double>(t.cycles) / static_cast<double>(total);
        const std::string n = xmlEscaped(name);
        // The script gets the name back by cutting the last parenthesis off the title: "f(int) (12
        // cycles, 5.00%)" becomes "f(int)". Text added after that parenthesis would end up in the
        // labels.
        out += "<g class=\"f\" data-d=\"" + std::to_string(depth) + "\" data-c=\"" + std::to_string(t.cycles) +
               "\"><title>" + n + " (" + grouped(t.cycles) + " cycles, " + svgNumber(percent, 2) + "%)</title>";
        out += "<rect x=\"" + svgNumber(x, 4) + "\" y=\"" + svgNumber(y, 1) + "\" width=\"" + svgNumber(w, 4) +
               "\" height=\"" + svgNumber(layout.frameHeight - 1, 1) + "\" fill=\"" + colourOf(name) + "\"/>";
        // The label is cut first and escaped afterwards, so that the cut can't split an entity
        // such as &lt;.
        out += "<text x=\"" + svgNumber(x + 3, 4) + "\" y=\"" + svgNumber(y + layout.frameHeight - 4.5, 1) + "\">" +
               xmlEscaped(label(name, w)) + "</text></g>\n";
        double childX = x;
        for (const auto& [childName, c] : t.children) {
            frame(childName, *c, depth + 1, childX);
            // Moves on even when the child was too narrow to draw, so its siblings keep their true
            // positions. Space left at the right end is the parent's own time.
            childX += static_cast<double>(c->cycles) * scale;
        }
    }

    // As much of the name as fits in w px (about 7 px a character), or nothing.
    static std::string label(const std::string& name, double w) {
        // At 62 px, (62 - 6) / 7 gives 8 characters, so a longer name shows its first 6 and "..".
        // The max() keeps a negative width from being cast to an unsigned type. place() in the
        // script repeats this arithmetic.
        const auto fits = static_cast<std::size_t>(std::max(0.0, (w - 6) / 7));
        if (fits >= name.size()) return name;
        if (fits < 3) return "";
        return name.substr(0, fits - 2) + "..";
    }
};

// Zoom: a click on a frame widens it to the full width, with what is above
// it; the frames below it that contain it span the width; the rest hide.
constexpr const char* zoomScript = R"(<script><![CDATA[
(function () {
  var frames = Array.prototype.slice.call(document.querySelectorAll("g.f"));
  frames.forEach(function (g) {
    var r = g.querySelector("rect");
    g.x0 = parseFloat(r.getAttribute("x")); g.w0 = parseFloat(r.getAttribute("width"));
    g.d = parseInt(g.getAttribute("data-d"), 10);
    g.name = g.querySelector("title").textContent.replace(/ \([^(]*\)$/, "");
    g.addEventListener("click", function () { zoom(g); });
  });
  var left = frames.length ? frames[0].x0 : 0, full = frames.length ? frames[0].w0 : 1;
  function place(g, x, w) {
    var r = g.querySelector("rect"), t = g.querySelector("text");
    r.setAttribute("x", x); r.setAttribute("width", w); t.setAttribute("x", x + 3);
    var fits = Math.floor((w - 6) / 7);
    t.textContent = fits >= g.name.length ? g.name : fits < 3 ? "" : g.name.substring(0, fits - 2) + "..";
    g.style.display = "";
  }
  function zoom(z) {
    frames.forEach(function (g) {
      var inside = g.x0 >= z.x0 - 1e-6 && g.x0 + g.w0 <= z.x0 + z.w0 + 1e-6;
      var below = g.d < z.d && g.x0 <= z.x0 + 1e-6 && g.x0 + g.w0 >= z.x0 + z.w0 - 1e-6;
      if (g.d >= z.d && inside) place(g, left + (g.x0 - z.x0) * full / z.w0, g.w0 * full / z.w0);
      else if (below) place(g, left, full);
      else g.style.display = "none";
    });
  }
})();
]]></script>
)";

}  // namespace

std::string flameGraphSvg(const std::vector<Profiler::Stack>& stacks, const std::string& title,
                          const FlameGraphLayout& layout) {
    Tree root;
    for (const Profiler::Stack& s : stacks) {
        root.cycles += s.cycles;
        Tree* t = &root;
        for (const std::string& f : s.frames) {
            // Stacks with a common beginning share its nodes: {main, a} with 30 cycles and {main,
            // b} with 10 give main 40, a 30 and b 10. A recursive call gets a node of its own
            // below its caller. A new name starts as a null pointer, filled in on the next line.
            std::unique_ptr<Tree>& c = t->children[f];
            if (!c) c = std::make_unique<Tree>();
            c->cycles += s.cycles;
            t = c.get();
        }
    }
    const std::size_t depth = depthOf(root);
    const double titleHeight = 40;
    // One row more than the depth, for "all". With depth 2, frameHeight 16 and margin 10 the
    // height is 40 + 48 + 20 = 108; the bottom row then starts at 82 and the top one at 50, just
    // below title and margin.
    const double height = titleHeight + static_cast<double>(depth + 1) * layout.frameHeight + layout.margin * 2;
    const double totalWidth = layout.width + 2 * layout.margin;
    // Without any cycles the scale is 0, which avoids a division by zero and gives "all" no width.
    Writer w{layout, root.cycles == 0 ? 0.0 : layout.width / static_cast<double>(root.cycles),
             height - layout.margin - layout.frameHeight, root.cycles, {}};
    w.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    w.out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + svgNumber(totalWidth, 0) +
             "\" height=\"" + svgNumber(height, 0) + "\" viewBox=\"0 0 " + svgNumber(totalWidth, 0) + " " +
             svgNumber(height, 0) + "\" font-family=\"monospace\" font-size=\"12\">\n";
    w.out += "<style>g.f { cursor: pointer; } g.f:hover rect { stroke: #000; stroke-width: 0.5; }</style>\n";
    w.out += "<rect width=\"100%\" height=\"100%\" fill=\"#fdfdf6\"/>\n";
    w.out += "<text x=\"" + svgNumber(totalWidth / 2, 0) + "\" y=\"22\" text-anchor=\"middle\" font-size=\"16\">" +
             xmlEscaped(title) + "</text>\n";
    w.out += "<text x=\"" + svgNumber(layout.margin, 0) + "\" y=\"36\" fill=\"#555\">width: cycles, " +
             grouped(root.cycles) + " in all; click a frame to zoom, \"all\" to zoom out</text>\n";
    // "all" has to be the first group written: the script takes the left edge and full width from
    // frames[0].
    w.frame("all", root, 0, layout.margin);
    // The script collects the groups as soon as it runs, so it has to follow them.
    w.out += zoomScript;
    w.out += "</svg>\n";
    return w.out;
}

}  // namespace emu
