/*
 * Builds the report page by appending HTML to one string, from the style sheet and introduction
 * down to the table and its script. ReportHtml calls one helper per part; charts are rendered to
 * SVG in memory and placed in the markup. The table and the script depend on each other through
 * element ids, the classes opt and g0, g1 and so on, and the data-group numbers, so a change to
 * one of these must be made on both sides. Plain text goes through Escape, while SVG goes in as
 * markup.
 */
#include "views/report.h"

#include <algorithm>

#include "views/plot_kit.h"

namespace trelvane {
namespace {

// Works in a single pass over the source, so the ampersands it writes are not escaped again: "a<b"
// becomes "a&lt;b". Single quotes pass through, which suits element text and attributes in double
// quotes.
std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// An SVG document as an element of the page, scaled to the page's width.
std::string InlineSvg(const std::string& svg) {
  // Whatever stands before the root element, such as an XML declaration, has no place inside an
  // HTML body and is dropped. Text without a root element is returned unchanged.
  const auto start = svg.find("<svg");
  if (start == std::string::npos) return svg;
  std::string element = svg.substr(start);
  // QSvgGenerator gives width and height in mm or px; the viewBox keeps the proportions.
  const auto end = element.find('>');
  // Only the opening tag is edited, since shapes further in carry width and height attributes of
  // their own that must stay. The tag is cut before its closing bracket, which comes back with the
  // rest of the element at the end.
  std::string head = element.substr(0, end);
  // The leading space keeps the search from matching the tail of a longer name such as
  // stroke-width, and is erased together with the attribute.
  for (const char* attribute : {" width=\"", " height=\""}) {
    const auto at = head.find(attribute);
    if (at == std::string::npos) continue;
    const auto close = head.find('"', at + std::string(attribute).size());
    head.erase(at, close + 1 - at);
  }
  // The style takes over from the removed attributes: the picture fills its container up to 680 *
  // 3 / 2 = 1020 pixels, and its height follows from the viewBox.
  return head + " style=\"width:100%;max-width:" + std::to_string(kPageWidth * 3 / 2) +
         "px;height:auto\"" + element.substr(end);
}

std::string ProvenanceHtml(const std::optional<ReportProvenance>& provenance) {
  // A missing manifest still leaves a line on the page, so the reader sees that the provenance is
  // unknown.
  if (!provenance) return "<p>No manifest was found beside the rows.</p>\n";
  const ReportProvenance& m = *provenance;
  return "<h2>Provenance</h2>\n<table class=\"facts\">\n<tr><th>version</th><td>" +
         Escape(m.version) + "</td></tr>\n<tr><th>command</th><td><code>" + Escape(m.command) +
         "</code></td></tr>\n<tr><th>base seed</th><td>" + std::to_string(m.baseSeed) +
         "</td></tr>\n<tr><th>runs</th><td>" + std::to_string(m.runsDone) + " of " +
         std::to_string(m.runs) + "</td></tr>\n<tr><th>started</th><td>" + Escape(m.started) +
         "</td></tr>\n<tr><th>ended</th><td>" + Escape(m.ended.value_or("not yet")) +
         "</td></tr>\n</table>\n";
}

// The table, with a choice of column groups, a filter and sorting by any column.
std::string TableHtml(const ReportInput& input) {
  const auto& rows = input.table;
  // Without even a header row there is no table element, and the script then returns at once.
  if (rows.empty()) return "";
  std::string html =
      "<h2 id=\"table\">Summary table</h2>\n<p class=\"note\">One row per cell. Click a heading "
      "to sort by it (again: the other way). The filter keeps rows that match every word: "
      "<code>name=value</code>, <code>name&lt;value</code>, <code>name&gt;value</code>, or any "
      "text. The buttons show each group of outcome columns beside the options.</p>\n"
      "<div class=\"controls\"><input id=\"filter\" type=\"search\" placeholder=\"filter, "
      "e.g. radius=5 grew&gt;0.5\" size=\"40\"> <span id=\"shown\"></span><br>";
  // The group's index is what the script gets back from a click, and it selects the columns whose
  // class is g plus that number. The first button is marked here to agree with the script's
  // opening call, show(0).
  for (std::size_t g = 0; g < input.columnGroups.size(); ++g) {
    html += "<button type=\"button\" data-group=\"" + std::to_string(g) + "\"" +
            (g == 0 ? " class=\"on\"" : "") + ">" + Escape(input.columnGroups[g].name) +
            "</button> ";
  }
  html += "</div>\n<div class=\"scroll\"><table id=\"cells\">\n<thead><tr>";
  // Each column's groups, as classes: g0 g2 ...
  std::vector<std::string> classes(rows.front().size());
  for (std::size_t c = 0; c < rows.front().size(); ++c) {
    // Option columns get their own class and no group number, so switching groups never hides
    // them.
    if (c < input.optionColumns) {
      classes[c] = "opt";
      continue;
    }
    for (std::size_t g = 0; g < input.columnGroups.size(); ++g) {
      const auto& columns = input.columnGroups[g].columns;
      // Groups list columns by header text, so the spelling must match exactly. A column in groups
      // 0 and 2 gets "g0 g2" and shows with either; one that is in no group gets no class, and the
      // script hides it under every group.
      if (std::find(columns.begin(), columns.end(), rows.front()[c]) != columns.end())
        classes[c] += (classes[c].empty() ? "g" : " g") + std::to_string(g);
    }
  }
  for (std::size_t c = 0; c < rows.front().size(); ++c)
    html += "<th class=\"" + classes[c] + "\">" + Escape(rows.front()[c]) + "</th>";
  html += "</tr></thead>\n<tbody>\n";
  // Starts at 1 because row 0 was written as the heading.
  for (std::size_t r = 1; r < rows.size(); ++r) {
    html += "<tr>";
    // Data cells carry no class: the script hides them by their position in the row and looks up
    // filter values by the heading's index. Fields must therefore stand in the header's order,
    // with none left out.
    for (const auto& field : rows[r])
      html += "<td>" + Escape(field) + "</td>";
    html += "</tr>\n";
  }
  html += "</tbody></table></div>\n";
  return html;
}

// Sorting, filtering and the column groups: plain script, nothing loaded.
constexpr const char* kScript = R"(<script>
(function () {
  var table = document.getElementById('cells');
  if (!table) return;
  var body = table.tBodies[0], heads = table.tHead.rows[0].cells;
  var names = Array.prototype.map.call(heads, function (h) { return h.textContent; });
  var rows = Array.prototype.slice.call(body.rows);
  var style = document.createElement('style');
  document.head.appendChild(style);
  function show(group) {
    var css = '';
    Array.prototype.forEach.call(heads, function (h, i) {
      if (!h.classList.contains('opt') && !h.classList.contains('g' + group))
        css += '#cells tr>:nth-child(' + (i + 1) + '){display:none}';
    });
    style.textContent = css;
    document.querySelectorAll('.controls button').forEach(function (b) {
      b.classList.toggle('on', b.getAttribute('data-group') === String(group));
    });
  }
  function value(text) {
    var v = parseFloat(text);
    return isNaN(v) ? null : v;
  }
  function matches(row, word) {
    var m = word.match(/^([^=<>]+)(=|<|>)(.*)$/);
    if (!m) return row.textContent.toLowerCase().indexOf(word.toLowerCase()) >= 0;
    var i = names.indexOf(m[1]);
    if (i < 0) return false;
    var cell = row.cells[i].textContent;
    if (m[2] === '=') return cell === m[3];
    var a = value(cell), b = value(m[3]);
    if (a === null || b === null) return false;
    return m[2] === '<' ? a < b : a > b;
  }
  function filter() {
    var words = document.getElementById('filter').value.split(/\s+/).filter(Boolean);
    var shown = 0;
    rows.forEach(function (r) {
      var on = words.every(function (w) { return matches(r, w); });
      r.hidden = !on;
      shown += on ? 1 : 0;
    });
    document.getElementById('shown').textContent = shown + ' of ' + rows.length + ' rows';
  }
  var order = {};
  Array.prototype.forEach.call(heads, function (h, i) {
    h.title = 'sort by ' + h.textContent;
    h.addEventListener('click', function () {
      var up = order[i] = !order[i];
      rows.sort(function (p, q) {
        var a = p.cells[i].textContent, b = q.cells[i].textContent;
        var x = value(a), y = value(b);
        var c = x !== null && y !== null ? x - y : a.localeCompare(b);
        return up ? c : -c;
      });
      rows.forEach(function (r) { body.appendChild(r); });
    });
  });
  document.getElementById('filter').addEventListener('input', filter);
  document.querySelectorAll('.controls button').forEach(function (b) {
    b.addEventListener('click', function () { show(b.getAttribute('data-group')); });
  });
  show(0);
  filter();
})();
</script>
)";

std::string SectionHtml(const ReportSection& section, std::size_t number) {
  // The id is built from the same index as the link in the page's navigation, so the first section
  // is s0 in both places.
  std::string html =
      "<section id=\"s" + std::to_string(number) + "\"><h2>" + Escape(section.title) + "</h2>\n";
  if (!section.intro.empty()) html += "<p>" + Escape(section.intro) + "</p>\n";
  for (const ReportFigure& figure : section.figures) {
    html += "<figure>";
    if (!figure.note.empty()) html += "<figcaption>" + Escape(figure.note) + "</figcaption>";
    // The chart is drawn afresh as a complete SVG document in memory, then reduced to its element.
    // It must not pass through Escape, which would turn the picture into visible text.
    html += InlineSvg(Picture(ChartFigure(figure.chart), PictureFormat::Svg)) + "</figure>\n";
  }
  return html + "</section>\n";
}

}  // namespace

std::string ReportHtml(const ReportInput& input) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<title>Trelvane sweep report</title>\n<style>\n"
      "body{font-family:'DejaVu Sans',sans-serif;margin:24px auto;max-width:1040px;color:#222;"
      "padding:0 16px}\n"
      "table{border-collapse:collapse;font-size:12px}\n"
      "td,th{border:1px solid #ccc;padding:2px 6px;text-align:right;white-space:nowrap}\n"
      "th{background:#f0f0f0}\n#cells th{cursor:pointer;position:sticky;top:0}\n"
      ".facts td,.facts th{text-align:left;white-space:normal}\n"
      ".scroll{max-height:70vh;overflow-y:auto;overflow-x:auto;border:1px solid #ccc}\n"
      ".controls{margin:8px 0}\n.controls button{margin:2px}\n"
      ".controls button.on{background:#0072B2;color:#fff}\n"
      ".note,figcaption{font-size:13px;color:#444}\n"
      "code{font-size:12px}\nfigure{margin:16px 0}\nnav a{margin-right:12px}\n"
      "</style></head><body>\n<h1>Sweep report</h1>\n";
  html += "<p>Rows of <code>" + Escape(input.sweepPath) + "</code>: " + std::to_string(input.runs) +
          " runs.</p>\n";
  // Both of these lines are left out when empty, so the page shows no blank paragraphs.
  if (!input.selection.empty()) html += "<p>" + Escape(input.selection) + "</p>\n";
  if (!input.overview.empty()) html += "<p>" + Escape(input.overview) + "</p>\n";
  html += "<nav>";
  // The links are written before the sections they point to, which works because the ids depend
  // only on the position in input.sections.
  for (std::size_t s = 0; s < input.sections.size(); ++s) {
    html += "<a href=\"#s" + std::to_string(s) + "\">" + Escape(input.sections[s].title) + "</a>";
  }
  html += "<a href=\"#table\">Summary table</a></nav>\n";
  html += ProvenanceHtml(input.provenance);
  for (std::size_t s = 0; s < input.sections.size(); ++s)
    html += SectionHtml(input.sections[s], s);
  html += TableHtml(input);
  // Comes after the table because it runs as soon as the browser reaches it and looks up the
  // elements by id. In its filter, = compares text exactly, so radius=5 does not match a cell
  // reading 5.0, whereas < and > compare numbers and reject a row where either side is not one. An
  // unknown column name matches no row. Sorting compares as numbers when both cells begin with one
  // and as text otherwise; the first click on a heading sorts upwards.
  html += kScript;
  html += "</body></html>\n";
  return html;
}

}  // namespace trelvane
