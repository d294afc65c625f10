// The list on the page: only the rows in view exist; the active row, scrolling, and a new room's
// list taking the place of the old one.
import { applyFilter, itemOf, orderShown, putFirstInFront, shownIndexOf, sortItems, sortRest } from "./list_order.js";
import { buildRow, fillRow } from "./list_rows.js";
import { $, media, store, ui } from "./page.js";
import { emit, list, on, room } from "./state.js";

export const SORT_KEY = "lumora.sort";

export function describeCount() {
  const total = list.all.length;
  const shown = list.shown.length;
  if (total === 0) {
    ui.count.textContent = room.link ? "No videos on the server." : "Waiting for the list…";
  } else if (shown === total) {
    ui.count.textContent = total === 1 ? "1 video" : `${total} videos`;
  } else {
    ui.count.textContent = `${shown} of ${total} videos`;
  }
  ui.empty.hidden = !(total > 0 && shown === 0);
  if (!ui.empty.hidden) ui.empty.textContent = "No video matches the filter.";
}

// `top` is where the list starts in the viewport, measured before anything on the page changed,
// so that a keystroke costs one layout (the browser's own) and not one per step.
export function redraw(top = ui.list.getBoundingClientRect().top) {
  list.stale = true;
  ui.list.style.height = `${list.shown.length * list.pitch}px`;
  describeCount();
  drawVisible(top);
}

// Only the rows in (or near) the viewport exist, so ten thousand videos cost as much as forty.
export const SPARE_ROWS = 8; // drawn beyond each edge of the viewport, so a quick scroll shows no gap
let spareRows = 0; // none until the first list is painted: half the rows, half its first layout
export function drawVisible(top = ui.list.getBoundingClientRect().top) {
  const count = list.shown.length;
  if (ui.library.hidden) return;
  const spare = spareRows;
  const first = count === 0 ? 0 : Math.max(0, Math.floor(-top / list.pitch) - spare);
  const last = count === 0 ? -1 : Math.min(count - 1, Math.ceil((window.innerHeight - top) / list.pitch) + spare);
  if (!list.stale && first === list.first && last === list.last) return;
  if (last >= list.shownInOrder) {
    orderShown(last + 1);
    list.stale = true;
  }
  // Rows that leave the range are filled again for the indexes that enter it. A row still in range
  // keeps its index, so the focused row stays the focused row when details arrive.
  const free = [];
  for (const [index, node] of list.nodes) {
    if (index < first || index > last) {
      free.push(node);
      list.nodes.delete(index);
    } else if (list.stale) {
      fillRow(node, index);
    }
  }
  const fragment = document.createDocumentFragment();
  for (let index = first; index <= last; index++) {
    if (list.nodes.has(index)) continue;
    let row = free.pop();
    if (!row) {
      row = list.spare.pop() || buildRow();
      fragment.append(row);
    }
    fillRow(row, index);
    list.nodes.set(index, row);
  }
  for (const row of free) {
    row.remove();
    list.spare.push(row);
  }
  ui.list.append(fragment);
  list.first = first;
  list.last = last;
  list.stale = false;
}

media.listen(() => {
  list.stale = true;
  queueDraw();
});
on("shown", redraw);

let drawQueued = false;
export function queueDraw() {
  if (drawQueued) return;
  drawQueued = true;
  requestAnimationFrame(() => {
    drawQueued = false;
    drawVisible();
  });
}
window.addEventListener("scroll", queueDraw, { passive: true });
window.addEventListener("resize", () => {
  const pitch = ui.pitch.offsetHeight;
  if (pitch > 0 && pitch !== list.pitch) {
    list.pitch = pitch;
    redraw();
  } else {
    queueDraw();
  }
});

export function setActive(index, focus) {
  const count = list.shown.length;
  if (count === 0) return;
  index = Math.max(0, Math.min(count - 1, index));
  const old = list.nodes.get(list.active);
  if (old) old.tabIndex = -1;
  list.active = index;
  if (focus) scrollRowIntoView(index);
  drawVisible();
  const row = list.nodes.get(index);
  if (row) {
    row.tabIndex = 0;
    if (focus) row.focus({ preventScroll: true });
  }
}

export function scrollRowIntoView(index) {
  const listTop = ui.list.getBoundingClientRect().top + window.scrollY;
  const rowTop = listTop + index * list.pitch;
  const rowBottom = rowTop + list.pitch;
  const covered = $("toolbar").offsetHeight + 8;
  if (rowTop < window.scrollY + covered) {
    window.scrollTo(0, Math.max(0, rowTop - covered));
  } else if (rowBottom > window.scrollY + window.innerHeight) {
    window.scrollTo(0, rowBottom - window.innerHeight + 8);
  }
}

export function rowIndexOf(element) {
  const row = element && element.closest && element.closest(".row");
  return row && ui.list.contains(row) ? Number(row.dataset.index) : -1;
}

ui.list.addEventListener("click", (event) => {
  const index = rowIndexOf(event.target);
  if (index < 0) return;
  list.active = index;
  emit("open", list.shown[index], true);
});

ui.list.addEventListener("focusin", (event) => {
  const index = rowIndexOf(event.target);
  if (index >= 0 && index !== list.active) setActive(index, false);
});

ui.filter.addEventListener("input", () => {
  // Deep in a long list, a new filter starts from its first match, just under the filter box.
  let top = ui.list.getBoundingClientRect().top;
  const below = $("toolbar").getBoundingClientRect().bottom;
  if (top < below) {
    window.scrollTo(0, window.scrollY + top - below);
    top = below;
  }
  list.active = 0;
  applyFilter(top);
});
ui.sort.addEventListener("change", () => {
  store.set(SORT_KEY, ui.sort.value);
  if (orderFirstScreen()) sortRest();
  list.query = ""; // the order changed: filter the whole list again
  applyFilter();
});

// A long list gets its first screen in order (every row it draws, the spare rows below included)
// and the rest later, in slices (sortRest); a short one all at once. True when the rest waits.
function orderFirstScreen() {
  const rows = Math.ceil(window.innerHeight / list.pitch) + 1 + SPARE_ROWS;
  if (list.all.length <= 4 * rows) {
    sortItems();
    return false;
  }
  putFirstInFront(rows);
  return true;
}
export const savedSort = store.get(SORT_KEY);
if (savedSort && [...ui.sort.options].some((o) => o.value === savedSort)) ui.sort.value = savedSort;

on("room", applyRoom);
export function applyRoom(data) {
  const link = typeof data.link_to_videos === "string" && /^https?:\/\//i.test(data.link_to_videos)
    ? data.link_to_videos : "";
  const files = [];
  const items = [];
  if (Array.isArray(data.video_files)) {
    for (const file of data.video_files) {
      if (!file || typeof file !== "object" || typeof file.path !== "string") continue;
      files.push(file);
      items.push(itemOf(file));
    }
  }
  const focusedIndex = rowIndexOf(document.activeElement);
  const focusedName = focusedIndex >= 0 ? list.shown[focusedIndex].name : null;
  const activeName = list.shown[list.active] ? list.shown[list.active].name : null;
  room.link = link;
  room.files = files;
  list.all = items;
  ui.filter.disabled = false;
  list.query = ""; // a new list: filter all of it
  // A later room sorts at once: the rows in view keep their videos, wherever they are.
  if (list.firstShown) sortItems();
  else orderFirstScreen();
  list.active = 0;
  applyFilter();
  const keep = focusedName || activeName;
  const kept = keep ? list.shown.findIndex((item) => item.name === keep) : -1;
  setActive(kept >= 0 ? kept : 0, Boolean(focusedName) && kept >= 0);
  if (!list.firstShown) {
    list.firstShown = true;
    performance.mark("lumora-list-shown");
    requestAnimationFrame(() => setTimeout(() => {
      performance.mark("lumora-list-painted");
      spareRows = SPARE_ROWS;
      queueDraw();
      sortRest();
      media.refresh();
    }, 0));
  } else {
    media.refresh();
  }
  // Observable from outside (tests, benchmarks): how many rooms arrived, and their size.
  const root = document.documentElement.dataset;
  root.rooms = String(Number(root.rooms || 0) + 1);
  root.videos = String(list.all.length);
  emit("listed");
}

// Back from the player: the row may now offer to resume, and the played video keeps the focus.
on("closed", (name) => {
  redraw();
  const index = shownIndexOf(name);
  setActive(index >= 0 ? index : list.active, true);
});
