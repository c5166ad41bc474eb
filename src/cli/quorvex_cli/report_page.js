// The report page's table: sorting by any column, filtering by tag and by
// text, one page of rows in the document at a time, and each row's details.
// It reads the data the page embeds (#table-data, #run-record) and nothing
// else.
"use strict";

(function () {
  const record = JSON.parse(document.getElementById("run-record").textContent);
  document.getElementById("record-text").textContent = JSON.stringify(record, null, 2);
  const data = JSON.parse(document.getElementById("table-data").textContent);
  if (data === null) {
    ready();
    return;
  }

  const columns = data.columns;
  const rows = data.rows;
  const tagColumn = columns.indexOf("tag");
  const NUMBER = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/;
  const collator = new Intl.Collator(undefined, { numeric: true });

  // A column sorts as numbers when every value it has is one.
  const numeric = columns.map(function (_, c) {
    let seen = false;
    for (const row of rows) {
      if (row[c] === "") continue;
      if (!NUMBER.test(row[c])) return false;
      seen = true;
    }
    return seen;
  });

  const state = { sortColumn: -1, descending: false, tag: "", text: "", page: 0, pageSize: 100 };
  let order = rows.map(function (_, i) { return i; });
  let shown = order;
  let haystack = null;
  const opened = new Set();

  const $ = function (id) { return document.getElementById(id); };
  const table = $("ranked");
  const body = table.tBodies[0];

  function escapeHtml(text) {
    return String(text).replace(/[&<>"']/g, function (ch) {
      return { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" }[ch];
    });
  }

  function tagChip(tag) {
    const style = data.tagStyle[tag];
    const colour = style ? style[0] : "#888888";
    return '<span class="chip" style="background:' + colour + '"></span>' + escapeHtml(tag);
  }

  function buildHeader() {
    const cells = columns.map(function (name, c) {
      return '<th aria-sort="none"><button type="button" data-c="' + c + '">' + escapeHtml(name) +
        '<span class="arrow"></span></button></th>';
    });
    table.tHead.innerHTML = "<tr>" + cells.join("") + "</tr>";
    table.tHead.addEventListener("click", function (event) {
      const button = event.target.closest("button");
      if (button) sortBy(Number(button.dataset.c));
    });
  }

  function buildTagFilter() {
    const select = $("tag-filter");
    if (tagColumn < 0) {
      select.closest("label").hidden = true;
      return;
    }
    const counts = new Map();
    for (const row of rows) counts.set(row[tagColumn], (counts.get(row[tagColumn]) || 0) + 1);
    for (const [tag, count] of counts) {
      const option = document.createElement("option");
      option.value = tag;
      option.textContent = tag + " (" + count + ")";
      select.appendChild(option);
    }
  }

  function compareRows(c) {
    if (numeric[c]) {
      const keys = new Float64Array(rows.length);
      rows.forEach(function (row, i) { keys[i] = row[c] === "" ? NaN : Number(row[c]); });
      return function (a, b) {
        const x = keys[a], y = keys[b];
        // Empty values go last whichever the direction.
        if (isNaN(x) || isNaN(y)) return isNaN(x) - isNaN(y);
        return state.descending ? y - x : x - y;
      };
    }
    return function (a, b) {
      const x = rows[a][c], y = rows[b][c];
      if (x === "" || y === "") return (x === "") - (y === "");
      return state.descending ? collator.compare(y, x) : collator.compare(x, y);
    };
  }

  function sortBy(c) {
    state.descending = state.sortColumn === c ? !state.descending : false;
    state.sortColumn = c;
    order = rows.map(function (_, i) { return i; });
    // Array.prototype.sort is stable: ties keep the table's own order.
    order.sort(compareRows(c));
    for (const th of table.tHead.rows[0].cells) th.setAttribute("aria-sort", "none");
    table.tHead.rows[0].cells[c].setAttribute("aria-sort", state.descending ? "descending" : "ascending");
    state.page = 0;
    applyFilter();
  }

  function applyFilter() {
    const text = state.text.toLowerCase();
    if (text && haystack === null) {
      haystack = rows.map(function (row) { return row.join("\t").toLowerCase(); });
    }
    shown = order.filter(function (i) {
      return (!state.tag || rows[i][tagColumn] === state.tag) && (!text || haystack[i].indexOf(text) >= 0);
    });
    const pages = Math.max(1, Math.ceil(shown.length / state.pageSize));
    state.page = Math.min(state.page, pages - 1);
    render();
  }

  function cell(row, c) {
    const value = row[c];
    if (c === tagColumn) return "<td>" + tagChip(value) + "</td>";
    const cls = numeric[c] ? ' class="num"' : "";
    return "<td" + cls + ' title="' + escapeHtml(value) + '">' + escapeHtml(value) + "</td>";
  }

  function render() {
    const first = state.page * state.pageSize;
    const page = shown.slice(first, first + state.pageSize);
    const html = [];
    for (const i of page) {
      const row = rows[i];
      html.push('<tr class="row' + (opened.has(i) ? " open" : "") + '" data-i="' + i + '">' +
        columns.map(function (_, c) { return cell(row, c); }).join("") + "</tr>");
      if (opened.has(i)) html.push(detailsRow(i));
    }
    body.innerHTML = html.join("");
    const pages = Math.max(1, Math.ceil(shown.length / state.pageSize));
    $("shown").textContent = shown.length === 0 ? "no row matches" :
      "rows " + (first + 1) + "-" + (first + page.length) + " of " + shown.length +
      (shown.length < rows.length ? " (" + rows.length + " in all)" : "");
    $("page").textContent = "page " + (state.page + 1) + " of " + pages;
    $("prev").disabled = state.page === 0;
    $("next").disabled = state.page >= pages - 1;
  }

  function oligoTable(oligos) {
    const head = "<tr><th>oligo</th><th>sequence 5'-3'</th><th>length</th><th>Tm (°C)</th>" +
      "<th>GC %</th><th>3' end ΔG (kcal/mol)</th></tr>";
    const lines = oligos.map(function (o) {
      return "<tr><td>" + escapeHtml(o[0]) + '</td><td class="mono">' + escapeHtml(o[1]) + "</td>" +
        o.slice(2).map(function (v) { return '<td class="num">' + escapeHtml(v) + "</td>"; }).join("") + "</tr>";
    });
    return '<table class="plain">' + head + lines.join("") + "</table>";
  }

  function detailValue(row, c) {
    const name = columns[c];
    const value = row[c];
    if (name === "group_amplified" && data.groupGenomes && value !== "") {
      // The count says how many, not which, unless it is all of them.
      const total = data.groupGenomes.length;
      const all = Number(value) === total ? " (all: " + data.groupGenomes.join(", ") + ")" : "";
      return escapeHtml(value + " of " + total + " group genomes" + all);
    }
    return escapeHtml(value === "" ? "-" : value);
  }

  function detailsRow(i) {
    const row = rows[i];
    const extra = data.details ? data.details[i] : null;
    const parts = [];
    if (extra && extra.oligos.length) parts.push("<div><h4>Oligos</h4>" + oligoTable(extra.oligos) + "</div>");
    if (extra && extra.product) {
      parts.push("<div><h4>Product</h4><dl><dt>length</dt><dd>" + extra.product[0] + " bases</dd><dt>GC</dt><dd>" +
        extra.product[1] + ' %</dd><dt>bases</dt><dd class="seq">' +
        escapeHtml(row[columns.indexOf("region_sequence")]) + "</dd></dl></div>");
    }
    for (const section of data.sections) {
      const items = section[1].map(function (c) {
        return "<dt>" + escapeHtml(columns[c]) + "</dt><dd>" + detailValue(row, c) + "</dd>";
      });
      parts.push("<div><h4>" + escapeHtml(section[0]) + "</h4><dl>" + items.join("") + "</dl></div>");
    }
    return '<tr class="details"><td colspan="' + columns.length + '"><div class="panes">' +
      parts.join("") + "</div></td></tr>";
  }

  body.addEventListener("click", function (event) {
    const tr = event.target.closest("tr.row");
    if (!tr) return;
    const i = Number(tr.dataset.i);
    if (opened.has(i)) opened.delete(i); else opened.add(i);
    render();
  });
  $("tag-filter").addEventListener("change", function (event) {
    state.tag = event.target.value;
    state.page = 0;
    applyFilter();
  });
  let typing = 0;
  $("text-filter").addEventListener("input", function (event) {
    clearTimeout(typing);
    typing = setTimeout(function () {
      state.text = event.target.value.trim();
      state.page = 0;
      applyFilter();
    }, 150);
  });
  $("page-size").addEventListener("change", function (event) {
    state.pageSize = Number(event.target.value);
    state.page = 0;
    applyFilter();
  });
  $("prev").addEventListener("click", function () { state.page -= 1; render(); });
  $("next").addEventListener("click", function () { state.page += 1; render(); });

  buildHeader();
  buildTagFilter();
  applyFilter();
  ready();

  // The page is whole: the table's first page is in the document.
  function ready() {
    performance.mark("report-ready");
    document.body.dataset.ready = "1";
  }
})();
