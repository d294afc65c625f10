// The library: the served folder's whole tree, browsed folder by folder (a path bar, the
// sub-folders first), or every video at once ("All videos", and what the filter looks through),
// with the newest videos on the first screen, and every change the server reports shown as it
// comes. A server without the library's routes lists its room's videos instead, as before.
import { rowIndexOf, setActive, showItems, useBase } from "./list.js";
import { folderItem, titleOfItem, videoItem } from "./list_order.js";
import { pictureOf, showSeen } from "./list_rows.js";
import { continueWatching, positionsChanged } from "./positions.js";
import { early, media, ui } from "./page.js";
import { emit, library, list, on } from "./state.js";
import { folderOf } from "./texts.js";

const RECENT = 12; // videos under "Recently added"
const REFRESH_DELAY = 150; // ms: a copy of many files is one look, not one per file

async function getJson(url) {
  try {
    const answer = await fetch(url, { cache: "no-store" });
    return answer.ok ? await answer.json() : null;
  } catch {
    return null;
  }
}

const text = (value) => typeof value === "string";

function videosOf(entries) {
  const items = [];
  if (!Array.isArray(entries)) return items;
  for (const video of entries) {
    if (!video || !text(video.path) || !video.path) continue;
    items.push(videoItem(video.path, video.size, video.added || video.modified));
  }
  return items;
}

// ---------------------------------------------------------------- the folder shown

let asked = 0; // the latest folder asked for; older answers are dropped

function takeFolder(answer, focusPath) {
  const folders = [];
  for (const entry of Array.isArray(answer.folders) ? answer.folders : []) {
    if (entry && text(entry.path) && entry.path) folders.push(folderItem(entry.path, entry.videos, entry.modified));
  }
  const videos = videosOf(answer.videos);
  const folder = text(answer.folder) ? answer.folder : "";
  const same = folder === library.folder && list.firstShown;
  const focusInList = rowIndexOf(document.activeElement) >= 0;
  library.folder = folder;
  library.folderItems = folders.concat(videos);
  library.folderCounts = { folders: folders.length, videos: videos.length };
  if (Number(answer.version) > library.version) library.version = Number(answer.version);
  describeFolder();
  if (baseIsFolder() || !list.firstShown) {
    showItems(library.folderItems, same);
    if (!same && focusInList) {
      const index = focusPath ? list.shown.findIndex((item) => item.path === focusPath) : 0;
      setActive(Math.max(0, index), true);
    }
  }
  // A reload comes back to this folder; while a video plays, its own address stays.
  if (ui.player.hidden) {
    history.replaceState(null, "", folder ? `#folder=${encodeURIComponent(folder)}` : location.pathname);
  }
}

const baseIsFolder = () => library.view === "folder" && ui.filter.value.trim() === "";

export async function openFolder(path, focusPath = "") {
  const ask = ++asked;
  const answer = await getJson(`/library?folder=${encodeURIComponent(path)}`);
  if (ask !== asked) return;
  if (!answer) {
    // Gone since (moved, removed): the nearest folder above that is still there.
    if (path) openFolder(folderOf(path), "");
    return;
  }
  if (library.view !== "folder" || ui.filter.value) {
    library.view = "folder";
    ui.filter.value = "";
    list.query = "";
  }
  takeFolder(answer, focusPath);
  window.scrollTo(0, 0);
}
on("open-folder", (path) => openFolder(path));

// The path bar: every folder above the one shown, each a button back to it.
function describeFolder() {
  const all = library.view === "all";
  const parts = library.folder ? library.folder.split("/") : [];
  ui.viewFolders.setAttribute("aria-pressed", String(!all));
  ui.viewAll.setAttribute("aria-pressed", String(all));
  const here = all ? "All videos" : parts.length ? parts[parts.length - 1] : "";
  document.title = here ? `${here} · Lumora Home` : "Lumora Home";
  ui.crumbs.hidden = all || parts.length === 0;
  const crumbs = [];
  const crumb = (label, path, current) => {
    const element = document.createElement(current ? "span" : "button");
    element.textContent = label;
    element.className = current ? "crumb crumb-current" : "crumb";
    if (current) element.setAttribute("aria-current", "location");
    else {
      element.type = "button";
      // Up in the tree, the folder just left keeps the focus.
      const left = parts.slice(0, path ? path.split("/").length + 1 : 1).join("/");
      element.addEventListener("click", () => openFolder(path, left));
    }
    return element;
  };
  crumbs.push(crumb("Videos", "", parts.length === 0));
  for (let i = 0; i < parts.length; i++) {
    const separator = document.createElement("span");
    separator.className = "crumb-separator";
    separator.setAttribute("aria-hidden", "true");
    separator.textContent = "›";
    crumbs.push(separator, crumb(parts[i], parts.slice(0, i + 1).join("/"), i === parts.length - 1));
  }
  ui.crumbs.replaceChildren(...crumbs);
  ui.libraryTitle.textContent = all ? "All videos" : parts.length ? parts[parts.length - 1] : "Videos";
  showRecent();
}

// ---------------------------------------------------------------- every video of the tree

// Read in a worker where there is one (tree_worker.js), else here.
let treeWorker = null;
try {
  treeWorker = new Worker("/tree_worker.js");
} catch {
  treeWorker = null;
}

function readTree() {
  const here = () => getJson("/library/all").then((answer) => (answer && Array.isArray(answer.videos)
    ? { version: answer.version, items: videosOf(answer.videos) } : null));
  if (!treeWorker) return here();
  return new Promise((resolve) => {
    const items = [];
    treeWorker.onmessage = ({ data }) => {
      for (const [path, size, added] of data.videos || []) items.push(videoItem(path, size, added));
      if (data.done) resolve(data.ok ? { version: data.version, items } : null);
    };
    treeWorker.onerror = () => {
      treeWorker = null;
      resolve(here());
    };
    treeWorker.postMessage("read");
  });
}

let treeReading = false;
let treeAgain = false; // a change came while the tree was being read: read it once more

async function loadTree() {
  if (treeReading) {
    treeAgain = true;
    return;
  }
  treeReading = true;
  const read = await readTree();
  treeReading = false;
  if (treeAgain) {
    treeAgain = false;
    loadTree();
    return;
  }
  if (!read) return;
  const old = library.tree;
  library.tree = read.items;
  if (Number(read.version) > library.version) library.version = Number(read.version);
  if (old && list.all === old) showItems(library.tree, true);
  else useBase();
  showRecent();
  emit("tree");
}

function setView(view) {
  if (library.view === view) return;
  library.view = view;
  describeFolder();
  if (view === "all" && !library.tree) loadTree();
  useBase();
  window.scrollTo(0, 0);
}
ui.viewFolders.addEventListener("click", () => {
  if (library.view === "folder" && library.folder) openFolder("");
  else setView("folder");
});
ui.viewAll.addEventListener("click", () => setView("all"));

// "Continue watching" (the videos left half-seen, the latest first) and "Recently added" (the
// newest videos of the whole tree), on the top folder's first screen.
function showRecent() {
  const show = library.mode === "library" && library.tree && library.tree.length > 0 && library.view === "folder"
    && !library.folder && !ui.filter.value.trim();
  ui.recent.hidden = !show;
  ui.continue.hidden = !show;
  if (!show) return;
  const byPath = new Map(library.tree.map((item) => [item.path, item]));
  const started = continueWatching().map((path) => byPath.get(path)).filter(Boolean).slice(0, RECENT);
  ui.continue.hidden = started.length === 0;
  ui.continueList.replaceChildren(...started.map(shelfTile));
  const newest = library.tree.filter((item) => item.added > 0).sort((a, b) => b.added - a.added).slice(0, RECENT);
  ui.recent.hidden = newest.length === 0;
  ui.recentList.replaceChildren(...newest.map(shelfTile));
}

function shelfTile(item) {
  const tile = document.createElement("button");
  tile.type = "button";
  tile.className = "recent-item";
  tile.title = item.name;
  const frame = document.createElement("span");
  frame.className = "recent-picture tile";
  const picture = document.createElement("img");
  picture.className = "picture";
  picture.alt = "";
  const source = pictureOf(item);
  if (source) {
    picture.src = source;
    frame.classList.add("tile-picture");
  } else picture.hidden = true;
  picture.addEventListener("error", () => { picture.hidden = true; });
  const seen = document.createElement("span");
  seen.className = "seen";
  const bar = document.createElement("span");
  bar.className = "seen-bar";
  seen.append(bar);
  showSeen(seen, bar, item);
  frame.append(picture, seen);
  const title = document.createElement("span");
  title.className = "recent-name";
  title.textContent = titleOfItem(item);
  tile.append(frame, title);
  tile.addEventListener("click", () => emit("open", item, true));
  return tile;
}
on("progress", () => {
  if (!ui.library.hidden) showRecent();
});
on("closed", () => showRecent());
let recentQueued = false;
media.listen(() => {
  if ((ui.recent.hidden && ui.continue.hidden) || recentQueued) return;
  recentQueued = true;
  setTimeout(() => {
    recentQueued = false;
    showRecent();
  }, 100); // details come in batches: one redraw for a batch
});
ui.filter.addEventListener("input", () => {
  const hide = Boolean(ui.filter.value.trim());
  if (hide !== ui.recent.hidden) showRecent();
});

// Back (Escape, a remote's Back) in the library: out of the filter, of "All videos", of a folder.
export function goBack() {
  if (library.mode !== "library") return false;
  if (ui.filter.value) {
    ui.filter.value = "";
    ui.filter.dispatchEvent(new Event("input", { bubbles: true }));
    return true;
  }
  if (library.view === "all") {
    setView("folder");
    return true;
  }
  if (library.folder) {
    openFolder(folderOf(library.folder), library.folder);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- changes

let refreshTimer = 0;
function refresh() {
  clearTimeout(refreshTimer);
  refreshTimer = setTimeout(async () => {
    const ask = ++asked;
    const answer = await getJson(`/library?folder=${encodeURIComponent(library.folder)}`);
    if (ask !== asked) return;
    if (answer) takeFolder(answer, "");
    else if (library.folder) openFolder(folderOf(library.folder));
    loadTree();
  }, REFRESH_DELAY);
}

// The server tells each change of the tree; after a lost connection the browser asks again with
// the last version it saw, and the server answers at once if the tree changed meanwhile.
let events = null;
function listen() {
  if (!("EventSource" in window)) return;
  events = new EventSource("/library/events");
  events.addEventListener("progress", positionsChanged);
  events.addEventListener("library", (event) => {
    let version = 0;
    try {
      version = Number(JSON.parse(event.data).version) || 0;
    } catch {
      // an event without its version still means a change
    }
    if (version !== 0 && version === library.version) return;
    refresh();
  });
}

// A page the browser keeps in its back-forward cache would hold its event stream open: a browser
// opens only six connections to one server, so a few pages put away there leave a new page of
// the same server none for its requests. The stream is closed when the page is put away, and
// the page reads what it missed when it comes back.
window.addEventListener("pagehide", (event) => {
  if (!event.persisted || !events) return;
  events.close();
  events = null;
});
window.addEventListener("pageshow", (event) => {
  if (!event.persisted || events || library.mode !== "library") return;
  listen();
  refresh();
  positionsChanged();
});

// ---------------------------------------------------------------- start

async function start() {
  const answer = await early.library;
  if (!answer || !Array.isArray(answer.videos)) {
    library.mode = "room";
    emit("source");
    return;
  }
  library.mode = "library";
  ui.views.hidden = false;
  document.documentElement.dataset.source = "library";
  takeFolder(answer, "");
  emit("source");
  listen();
  loadTree();
}
start();
