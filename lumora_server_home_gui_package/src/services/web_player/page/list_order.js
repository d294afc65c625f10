// The list's items, their order and the filter.
import { redraw } from "./list.js";
import { ui } from "./page.js";
import { folded, nameOf, sortKey } from "./texts.js";

export const list = {
  all: [], // every item, sorted
  shown: [], // the filtered view of `all`
  query: "", // the folded filter text `shown` was made with
  nodes: new Map(), // index in `shown` -> row element on the page
  spare: [], // row elements off the page, ready to be filled again
  pitch: 76,
  active: 0, // the row that takes the focus from the keyboard
  first: 0,
  last: -1,
  stale: true, // the rows on the page show another list than `shown`
  unsorted: false, // `all` is in order only up to `inOrder`
  inOrder: 0,
  firstShown: false,
};

export function itemOf(file) {
  const name = nameOf(file.path);
  const fold = folded(name);
  return { file, name, size: Number(file.size) || 0, fold, key: null, text: "", playable: undefined };
}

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
  return a.name < b.name ? -1 : a.name > b.name ? 1 : 0;
}

export function comparison() {
  const order = ui.sort.value;
  return order === "name-desc" ? (a, b) => byName(b, a)
    : order === "size" ? (a, b) => a.size - b.size || byName(a, b)
    : order === "size-desc" ? (a, b) => b.size - a.size || byName(a, b)
    : byName;
}

export function sortItems() {
  list.all.sort(comparison());
  list.unsorted = false;
}

// The first list's first screen need not wait for ten thousand names to be sorted: the rows it
// shows are picked in one pass and put in front, and the rest is sorted once that screen is on
// screen (or at once, when something needs the whole order first).
export function putFirstInFront(count) {
  const compare = comparison();
  const best = [];
  for (const item of list.all) {
    if (best.length === count && compare(item, best[count - 1]) >= 0) continue;
    let at = best.length;
    while (at > 0 && compare(item, best[at - 1]) < 0) at--;
    best.splice(at, 0, item);
    if (best.length > count) best.pop();
  }
  const picked = new Set(best);
  list.all = best.concat(list.all.filter((item) => !picked.has(item)));
  list.unsorted = true;
  list.inOrder = best.length;
}

export function ensureSorted() {
  if (!list.unsorted) return;
  sortItems();
  if (!list.query) list.shown = list.all;
}

// Typing on narrows the previous result: whatever matches "lisb" also matched "lis".
export function applyFilter(top) {
  ensureSorted();
  const query = folded(ui.filter.value).replace(/\s+/g, " ").trimStart();
  const words = query.split(" ").filter(Boolean);
  if (words.length === 0) {
    list.shown = list.all;
  } else {
    const from = list.query && query.startsWith(list.query) ? list.shown : list.all;
    list.shown = from.filter((item) => {
      for (const word of words) if (!item.fold.includes(word)) return false;
      return true;
    });
  }
  list.query = words.length ? query : "";
  list.active = Math.min(list.active, Math.max(0, list.shown.length - 1));
  redraw(top);
}
