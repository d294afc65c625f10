// The list's items, their order and the filter.
// Whenever `list.shown` is made anew, "shown" tells the page (list.js) to draw it.
import { ui } from "./page.js";
import { emit, list } from "./state.js";
import { folded, folderOf, nameOf, sortKey, titleOf } from "./texts.js";

// A video of the list: `path` is relative to the served folder ('/'-separated; a top-level file's
// is its name), `file` the room's entry for it where there is one. Sorted by its file name; its
// title is worked out when it is first shown (most of ten thousand items never are).
export function videoItem(path, size, added, file = null) {
  const name = nameOf(path);
  return {
    kind: "video", path, name, title: "", folder: folderOf(path), size: Number(size) || 0, added: Number(added) || 0,
    file, fold: folded(name), where: foldedFolder(folderOf(path)), key: null, text: "", playable: undefined,
  };
}

// What a person calls the video: its name tidied (texts.js).
export const titleOfItem = (item) => item.title || (item.title = titleOf(item.name));

export function itemOf(file) {
  return videoItem(nameOf(file.path), file.size, 0, file);
}

// A sub-folder in a folder's view: `videos` counts every video below it.
export function folderItem(path, videos, modified) {
  const name = nameOf(path);
  return {
    kind: "folder", path, name, title: name, folder: folderOf(path), size: 0, added: Number(modified) || 0,
    videos: Number(videos) || 0, fold: folded(name), where: foldedFolder(folderOf(path)), key: null, text: "",
  };
}

// What the filter looks in: the file's name and the folder it is in, folded. A word of the filter
// holds no space, so what it finds in a title ("Some Show") it finds in the name ("Some.Show.mkv").
// The folders' folded paths are shared: a tree has far fewer folders than videos.
const foldedFolders = new Map([["", ""]]);
function foldedFolder(folder) {
  let fold = foldedFolders.get(folder);
  if (fold === undefined) {
    fold = folded(folder);
    foldedFolders.set(folder, fold);
  }
  return fold;
}
const holds = (item, word) => item.fold.includes(word) || (item.where !== "" && item.where.includes(word));

export const isDigit = (text, at) => {
  const c = text.charCodeAt(at);
  return c >= 48 && c <= 57;
};
export const keyOf = (item) => (item.key === null ? (item.key = sortKey(item.fold)) : item.key);

// Two names whose folded texts first differ away from any number compare as those texts do, which
// is how most pairs in a sort are decided; only the others need their padded keys.
export function byName(a, b) {
  const x = a.fold;
  const y = b.fold;
  if (x !== y) {
    let at = 0;
    while (x.charCodeAt(at) === y.charCodeAt(at)) at++;
    if (!isDigit(x, at) && !isDigit(y, at) && !(at > 0 && isDigit(x, at - 1))) return x < y ? -1 : 1;
    const p = keyOf(a);
    const q = keyOf(b);
    if (p !== q) return p < q ? -1 : 1;
  }
  if (a.name !== b.name) return a.name < b.name ? -1 : 1;
  // The same name in two folders: their paths decide, so every way of sorting agrees.
  return a.path < b.path ? -1 : a.path > b.path ? 1 : 0;
}

// Sub-folders come first, by name, whatever the order of the videos.
const foldersFirst = (compare) => (a, b) => (a.kind === b.kind
  ? (a.kind === "folder" ? byName(a, b) : compare(a, b))
  : a.kind === "folder" ? -1 : 1);

export function comparison() {
  const order = ui.sort.value;
  return foldersFirst(order === "name-desc" ? (a, b) => byName(b, a)
    : order === "added" ? (a, b) => b.added - a.added || byName(a, b)
    : order === "size" ? (a, b) => a.size - b.size || byName(a, b)
    : order === "size-desc" ? (a, b) => b.size - a.size || byName(a, b)
    : byName);
}

// The whole list in order, at once: a later room (the rows in view must keep their videos) or a
// short list.
export function sortItems() {
  sorting = null;
  list.all.sort(comparison());
  list.inOrder = list.all.length;
}

// Another list takes the place of the one being sorted: its sort stops where it is.
export function stopSorting() {
  sorting = null;
}

// Moves the `count` first items of `items[from..]`, in order, to `from`, in one pass; the others
// follow them unsorted. Returns how many items of `items` are in order now.
export function pickFirst(items, from, count, compare) {
  if (count <= 0) return from;
  const best = [];
  for (let i = from; i < items.length; i++) {
    const item = items[i];
    if (best.length === count && compare(item, best[count - 1]) >= 0) continue;
    let low = 0;
    let high = best.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (compare(item, best[middle]) < 0) high = middle;
      else low = middle + 1;
    }
    best.splice(low, 0, item);
    if (best.length > count) best.pop();
  }
  const picked = new Set(best);
  const to = from + best.length;
  for (let i = items.length - 1, free = items.length - 1; i >= from; i--) {
    if (!picked.has(items[i])) items[free--] = items[i];
  }
  for (let i = 0; i < best.length; i++) items[from + i] = best[i];
  return to >= items.length ? items.length : to;
}

// A sort in steps (merges of sorted runs), so a long list is put in order between frames and
// keystrokes rather than in one long task: the generator yields every few hundred items.
export function* sortInSteps(items, compare) {
  const count = items.length;
  const RUN = 128;
  let source = items;
  for (let start = 0; start < count; start += RUN) {
    const run = source.slice(start, start + RUN).sort(compare);
    for (let i = 0; i < run.length; i++) source[start + i] = run[i];
    yield;
  }
  let target = new Array(count);
  for (let width = RUN; width < count; width *= 2) {
    for (let low = 0; low < count; low += 2 * width) {
      const middle = Math.min(low + width, count);
      const high = Math.min(low + 2 * width, count);
      let left = low;
      let right = middle;
      let to = low;
      while (left < middle && right < high) {
        target[to++] = compare(source[right], source[left]) < 0 ? source[right++] : source[left++];
        if ((to & 255) === 0) yield;
      }
      while (left < middle) target[to++] = source[left++];
      while (right < high) target[to++] = source[right++];
    }
    [source, target] = [target, source];
    yield;
  }
  return source;
}

// The first list's first screen need not wait for ten thousand names to be sorted: the rows it
// shows are picked in one pass and put in front, and the rest is sorted in slices once that screen
// is painted (sortRest), or sooner where something needs more of the order (orderShown).
export function putFirstInFront(count) {
  sorting = null;
  list.inOrder = pickFirst(list.all, 0, count, comparison());
}

let sorting = null; // the sort of `all` under way in slices, if any
const SLICE = 8; // ms of sorting at a time: a keystroke waits at most this long for the page
const later = window.requestIdleCallback
  ? (work) => requestIdleCallback(work, { timeout: 100 })
  : (work) => setTimeout(work, 0);

export function sortRest() {
  if (list.inOrder >= list.all.length || sorting) return;
  const items = list.all;
  const from = list.inOrder;
  const job = { steps: sortInSteps(items.slice(from), comparison()) };
  sorting = job;
  const slice = () => {
    if (sorting !== job) return; // another list, or another order, took its place
    const end = performance.now() + SLICE;
    for (;;) {
      const step = job.steps.next();
      if (step.done) {
        sorting = null;
        for (let i = 0; i < step.value.length; i++) items[from + i] = step.value[i];
        list.inOrder = items.length;
        sorted();
        return;
      }
      if (performance.now() >= end) break;
    }
    later(slice);
  };
  later(slice);
}

// The whole order is known: the filter's matches follow it. The rows on screen, all in the part
// that was in order already, keep their indexes.
function sorted() {
  if (!list.query) {
    list.shown = list.all;
    list.shownInOrder = list.inOrder;
  } else {
    list.shown = matching(list.all, list.all.length, list.query.split(" ").filter(Boolean));
    list.shownInOrder = list.shown.length;
  }
  emit("shown");
}

// At most this many matches out of order are sorted by a keystroke at once; more, and only those
// the screen needs are picked (orderShown), the rest waiting for the whole list's order.
const SORT_AT_ONCE = 200;
const AHEAD = 64; // rows picked beyond those asked for, so a short scroll needs no other pass

// Makes the first `count` shown items be in order: the rows about to be drawn.
export function orderShown(count) {
  const shown = list.shown;
  const from = list.shownInOrder;
  if (from >= Math.min(count, shown.length)) return;
  const compare = comparison();
  // Far down (End, a long scroll): the rest of the order, now.
  const ordered = count - from > SORT_AT_ONCE || shown.length - from <= SORT_AT_ONCE
    ? finishNow(shown, from, compare)
    : pickFirst(shown, from, count - from + AHEAD, compare);
  list.shownInOrder = ordered;
  if (shown === list.all) list.inOrder = ordered;
}

// Where the item at `path` is in the list as shown (-1: not there), its place settled first if it
// lies in the part not yet in order.
export function shownIndexOf(path) {
  const find = () => list.shown.findIndex((item) => item.path === path);
  const index = find();
  if (index < list.shownInOrder) return index;
  orderShown(list.shown.length);
  return find();
}

function finishNow(items, from, compare) {
  const rest = items.slice(from).sort(compare);
  for (let i = 0; i < rest.length; i++) items[from + i] = rest[i];
  if (items === list.all) sorting = null;
  return items.length;
}

// The items of `from` whose folded names hold every word, in their order; `from`'s first
// `inOrder` items are in order, so are the matches among them, and they come first.
function matching(from, inOrder, words) {
  const found = [];
  let head = 0;
  const count = from.length;
  if (words.length === 1) {
    const word = words[0];
    for (let i = 0; i < count; i++) {
      if (i === inOrder) head = found.length;
      if (holds(from[i], word)) found.push(from[i]);
    }
  } else {
    for (let i = 0; i < count; i++) {
      if (i === inOrder) head = found.length;
      const item = from[i];
      let all = true;
      for (let w = 0; w < words.length && all; w++) all = holds(item, words[w]);
      if (all) found.push(from[i]);
    }
  }
  found.inOrder = inOrder >= count ? found.length : head;
  return found;
}

// Typing on narrows the previous result: whatever matches "lisb" also matched "lis". Before the
// whole list is in order, the matches are filtered first and only they are ordered, as far as the
// screen needs: a keystroke never sorts ten thousand names.
export function applyFilter(top) {
  const query = folded(ui.filter.value).replace(/\s+/g, " ").trimStart();
  const words = query.split(" ").filter(Boolean);
  if (words.length === 0) {
    list.shown = list.all;
    list.shownInOrder = list.inOrder;
  } else {
    const narrowing = list.query && query.startsWith(list.query);
    const from = narrowing ? list.shown : list.all;
    list.shown = matching(from, narrowing ? list.shownInOrder : list.inOrder, words);
    list.shownInOrder = list.shown.inOrder;
    if (list.shown.length - list.shownInOrder <= SORT_AT_ONCE) orderShown(list.shown.length);
  }
  list.query = words.length ? query : "";
  list.active = Math.min(list.active, Math.max(0, list.shown.length - 1));
  emit("shown", top);
}
