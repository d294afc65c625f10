// The list on the page: only the rows in view exist, in a grid of pictures on wider screens and one
// column on a phone; the active row, scrolling, and a new list (a room, a folder, the whole tree)
// taking the place of the old one.
import {
  applyFilter, itemOf, orderShown, putFirstInFront, shownIndexOf, sortItems, sortRest, stopSorting,
} from "./list_order.js";
import { buildRow, fillRow } from "./list_rows.js";
import { media, store, ui } from "./page.js";
import { emit, library, list, on, room } from "./state.js";

export const SORT_KEY = "lumora.sort";

const plural = (count, one, many) => (count === 1 ? `1 ${one}` : `${count} ${many}`);

function videosAmong(items) {
  let count = 0;
  for (let i = 0; i < items.length; i++) if (items[i].kind === "video") count++;
  return count;
}

export function describeCount() {
  const folderView = library.mode === "library" && list.all === library.folderItems;
  const total = folderView ? library.folderCounts.videos : list.all.length;
  const folders = folderView && !list.query ? library.folderCounts.folders : 0;
  const shown = folderView ? videosAmong(list.shown) : list.shown.length;
  if (list.all.length === 0) {
    ui.count.textContent = library.mode === "library"
      ? (library.folder ? "No videos in this folder." : "No videos on the server.")
      : room.link ? "No videos on the server." : "Waiting for the list…";
  } else if (!list.query || shown === total) {
    ui.count.textContent = [folders ? plural(folders, "folder", "folders") : "",
      total || !folders ? plural(total, "video", "videos") : ""].filter(Boolean).join(" · ");
  } else {
    ui.count.textContent = `${shown} of ${total} videos`;
  }
  ui.empty.hidden = !(list.all.length > 0 && list.shown.length === 0);
  if (!ui.empty.hidden) ui.empty.textContent = "No video matches the filter.";
}

// The grid's shape: the probe is as wide as the narrowest picture allowed (1 px in one column)
// and as tall as the text under a picture (a whole row in one column); its left margin is the gap.
export function measure() {
  const probe = ui.pitch;
  const grid = probe.offsetWidth > 1;
  let columns = 1;
  let pitch = probe.offsetHeight || list.pitch;
  let cell = 0;
  let gap = 0;
  if (grid) {
    gap = Number.parseFloat(getComputedStyle(probe).marginLeft) || 0;
    const width = ui.list.clientWidth;
    columns = Math.max(1, Math.floor((width + gap) / (probe.offsetWidth + gap)));
    cell = (width - gap * (columns - 1)) / columns;
    pitch = Math.round((cell * 9) / 16 + probe.offsetHeight + gap);
  }
  const changed = columns !== list.columns || pitch !== list.pitch || cell !== list.cell;
  Object.assign(list, { columns, pitch, cell, gap });
  ui.list.classList.toggle("grid", grid);
  ui.list.dataset.columns = String(columns);
  ui.list.dataset.pitch = String(pitch);
  return changed;
}

const lineOf = (index) => Math.floor(index / list.columns);

// `top` is where the list starts in the viewport, measured before anything on the page changed,
// so that a keystroke costs one layout (the browser's own) and not one per step.
export function redraw(top = ui.list.getBoundingClientRect().top) {
  list.stale = true;
  ui.list.style.height = `${Math.ceil(list.shown.length / list.columns) * list.pitch}px`;
  describeCount();
  drawVisible(top);
}
on("shown", redraw);

// Only the rows in (or near) the viewport exist, so ten thousand videos cost as much as forty.
export const SPARE_ROWS = 8; // drawn beyond each edge of the viewport, so a quick scroll shows no gap
let spareRows = 0; // none until the first list is painted: half the rows, half its first layout
export function drawVisible(top = ui.list.getBoundingClientRect().top) {
  const count = list.shown.length;
  if (ui.library.hidden) return;
  const columns = list.columns;
  const spare = Math.ceil(spareRows / columns);
  const lines = Math.ceil(count / columns);
  const firstLine = count === 0 ? 0 : Math.max(0, Math.floor(-top / list.pitch) - spare);
  const lastLine = count === 0 ? -1 : Math.min(lines - 1, Math.ceil((window.innerHeight - top) / list.pitch) + spare);
  const first = firstLine * columns;
  const last = Math.min(count - 1, (lastLine + 1) * columns - 1);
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
  if (measure()) redraw();
  else queueDraw();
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
  const rowTop = listTop + lineOf(index) * list.pitch;
  const rowBottom = rowTop + list.pitch;
  const covered = ui.toolbar.offsetHeight + 8;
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

export function openItem(item) {
  if (item.kind === "folder") emit("open-folder", item.path);
  else emit("open", item, true);
}

ui.list.addEventListener("click", (event) => {
  const index = rowIndexOf(event.target);
  if (index < 0) return;
  list.active = index;
  openItem(list.shown[index]);
});

ui.list.addEventListener("focusin", (event) => {
  const index = rowIndexOf(event.target);
  if (index >= 0 && index !== list.active) setActive(index, false);
});

ui.filter.addEventListener("input", () => {
  // Deep in a long list, a new filter starts from its first match, just under the filter box.
  let top = ui.list.getBoundingClientRect().top;
  const below = ui.toolbar.getBoundingClientRect().bottom;
  if (top < below) {
    window.scrollTo(0, window.scrollY + top - below);
    top = below;
  }
  list.active = 0;
  if (useBase()) return;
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
  const rows = (Math.ceil(window.innerHeight / list.pitch) + 1 + SPARE_ROWS) * list.columns;
  if (list.all.length <= 4 * rows) {
    sortItems();
    return false;
  }
  putFirstInFront(rows);
  return true;
}
export const savedSort = store.get(SORT_KEY);
if (savedSort && [...ui.sort.options].some((o) => o.value === savedSort)) ui.sort.value = savedSort;

// What the list is made of now: the room's videos, or in the library the folder shown, or the whole
// tree for "All videos" and for a filter (which looks through every folder).
export function baseItems() {
  if (library.mode !== "library") return library.roomItems;
  const wide = library.view === "all" || ui.filter.value.trim() !== "";
  return wide && library.tree ? library.tree : library.folderItems;
}

// Puts the list's base in place if it changed; true when it did (and the list is drawn).
export function useBase() {
  const items = baseItems();
  if (items === list.all) return false;
  showItems(items, false);
  return true;
}

// `items` take the list's place: a fresh list sorts at once, so the rows in view keep their videos
// wherever they are; the very first (or another view) gets its first screen in order first.
export function showItems(items, fresh) {
  const focusedIndex = rowIndexOf(document.activeElement);
  const focusedPath = focusedIndex >= 0 && list.shown[focusedIndex] ? list.shown[focusedIndex].path : null;
  const activePath = list.shown[list.active] ? list.shown[list.active].path : null;
  stopSorting();
  list.all = items;
  ui.filter.disabled = false;
  list.query = ""; // a new list: filter all of it
  let later = false;
  if (fresh && list.firstShown) sortItems();
  else later = orderFirstScreen();
  list.active = 0;
  applyFilter();
  const keep = focusedPath || (fresh ? activePath : null);
  const kept = keep ? list.shown.findIndex((item) => item.path === keep) : -1;
  setActive(kept >= 0 ? kept : 0, Boolean(focusedPath) && kept >= 0);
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
    if (later) sortRest();
    media.refresh();
  }
  // Observable from outside (tests, benchmarks): how many lists were shown, and their size.
  const root = document.documentElement.dataset;
  root.lists = String(Number(root.lists || 0) + 1);
  root.videos = String(items === library.folderItems ? library.folderCounts.videos : items.length);
  emit("listed");
}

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
  room.link = link;
  room.files = files;
  room.arrived = true;
  library.roomItems = items;
  const root = document.documentElement.dataset;
  root.rooms = String(Number(root.rooms || 0) + 1);
  // In the library the room only brings the video link; while it is not known which, it waits.
  if (library.mode === "room") showItems(items, true);
  else if (library.mode === "library") {
    describeCount();
    emit("listed");
  }
}

on("source", () => {
  if (library.mode === "room" && room.arrived) showItems(library.roomItems, true);
});

// Back from the player: the row may now offer to resume, and the played video keeps the focus.
on("progress", () => {
  if (!ui.library.hidden) redraw();
});
on("closed", (path) => {
  redraw();
  const index = shownIndexOf(path);
  setActive(index >= 0 ? index : list.active, true);
});
