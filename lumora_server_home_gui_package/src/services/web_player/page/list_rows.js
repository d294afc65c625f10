// One row of the list: its element, and what it says about a video (length, size, whether this
// browser plays it, where it was left). Everything from the server goes in as text, never markup.
import { media, ui } from "./page.js";
import { titleOfItem } from "./list_order.js";
import { progressOf, savedPosition, seenShare } from "./positions.js";
import { library, list } from "./state.js";
import { clockText, sizeText } from "./texts.js";

export const TYPES = {
  mp4: "video/mp4", m4v: "video/mp4", mov: "video/mp4", webm: "video/webm", ogv: "video/ogg",
  ogg: "video/ogg", mkv: "video/x-matroska", avi: "video/x-msvideo", divx: "video/x-msvideo",
  wmv: "video/x-ms-wmv", asf: "video/x-ms-asf", flv: "video/x-flv", f4v: "video/mp4",
  ts: "video/mp2t", m2ts: "video/mp2t", mts: "video/mp2t", "3gp": "video/3gpp", "3g2": "video/3gpp2",
  mpg: "video/mpeg", mpeg: "video/mpeg", vob: "video/mpeg", rm: "application/vnd.rn-realmedia",
  rmvb: "application/vnd.rn-realmedia",
};
export const playableByExtension = new Map();
// False only when the browser says outright that it cannot play the container.
export function browserMayPlay(name) {
  const dot = name.lastIndexOf(".");
  const ext = dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
  if (!playableByExtension.has(ext)) {
    const type = TYPES[ext];
    playableByExtension.set(ext, !type || ui.video.canPlayType(type) !== "");
  }
  return playableByExtension.get(ext);
}

// Worked out when a row first needs them: most of ten thousand items are never drawn.
export function sizeOf(item) {
  return item.text || (item.text = sizeText(item.size));
}
// From the file's details when the server has read them, else from its name.
export function canPlay(item) {
  const plan = media.plan(media.get(item.path), ui.video);
  if (plan) return plan.how !== "none";
  if (item.playable === undefined) item.playable = browserMayPlay(item.name);
  return item.playable;
}

export function lengthOf(item) {
  const details = media.get(item.path);
  if (!details) return "";
  if (details.state === "unknown") return "Unknown length";
  return details.duration > 0 ? clockText(details.duration) : "";
}

// The picture the server made of a video, once it has.
export function pictureOf(item) {
  const details = item.kind === "video" ? media.get(item.path) : null;
  return details && typeof details.thumbnail === "string" && details.thumbnail.startsWith("/media/")
    ? details.thumbnail : "";
}

export function span(className) {
  const element = document.createElement("span");
  element.className = className;
  return element;
}

export function buildRow() {
  const row = document.createElement("button");
  row.type = "button";
  row.className = "row";
  const tile = span("tile");
  tile.setAttribute("aria-hidden", "true");
  const picture = document.createElement("img");
  picture.className = "picture";
  picture.alt = "";
  picture.decoding = "async";
  picture.hidden = true;
  picture.addEventListener("error", () => { picture.hidden = true; });
  const seen = span("seen");
  const seenBar = span("seen-bar");
  seen.append(seenBar);
  seen.hidden = true;
  tile.append(picture, seen);
  const text = span("row-text");
  const name = span("row-name");
  const where = span("row-where");
  const meta = span("row-meta");
  const length = document.createTextNode("");
  const size = document.createTextNode("");
  const resume = span("badge");
  const external = span("badge-external");
  meta.append(length, size, resume, external);
  text.append(name, where, meta);
  row.append(tile, text);
  row.parts = { tile, picture, name, where, length, size, resume, external, seen, seenBar };
  return row;
}

// Names go in as text: a file called "<img src=x onerror=...>" shows those characters.
export function fillRow(row, index) {
  const item = list.shown[index];
  const parts = row.parts;
  row.dataset.index = String(index);
  row.tabIndex = index === list.active ? 0 : -1;
  const line = Math.floor(index / list.columns);
  row.style.top = `${line * list.pitch}px`;
  if (list.columns > 1) {
    row.style.left = `${(index % list.columns) * (list.cell + list.gap)}px`;
    row.style.width = `${list.cell}px`;
    row.style.height = `${list.pitch - list.gap}px`;
  } else if (row.style.width) {
    row.style.left = row.style.width = row.style.height = "";
  }
  if (row.item !== item || row.mediaVersion !== media.version) {
    row.item = item;
    row.mediaVersion = media.version;
    parts.name.textContent = titleOfItem(item);
    row.title = item.name;
    // Beside another folder's videos (a filter, "All videos"), each says where it is.
    parts.where.textContent = item.kind === "video" && item.folder && list.all !== library.folderItems
      ? item.folder.replaceAll("/", " › ") : "";
    if (item.kind === "folder") {
      parts.length.data = item.videos === 1 ? "1 video" : `${item.videos} videos`;
      parts.size.data = "";
      parts.external.textContent = "";
      parts.picture.removeAttribute("src");
      parts.picture.hidden = true;
      parts.tile.className = "tile tile-folder";
      row.classList.add("row-folder-item");
      parts.resume.textContent = "";
      parts.seen.hidden = true;
      return;
    }
    row.classList.remove("row-folder-item");
    const length = lengthOf(item);
    parts.length.data = length ? `${length} · ` : "";
    parts.size.data = sizeOf(item);
    const playable = canPlay(item);
    const picture = pictureOf(item);
    if (picture) {
      if (parts.picture.getAttribute("src") !== picture) parts.picture.src = picture;
      parts.picture.hidden = false;
    } else {
      parts.picture.removeAttribute("src");
      parts.picture.hidden = true;
    }
    parts.tile.className = `tile${playable ? "" : " tile-external"}${picture ? " tile-picture" : ""}`;
    parts.external.textContent = playable ? "" : " · Opens in another app";
  }
  if (item.kind === "folder") return;
  const position = savedPosition(item);
  const known = progressOf(item);
  parts.resume.textContent = known && known.watched ? " · Watched"
    : position > 0 ? ` · Resume from ${clockText(position)}` : "";
  showSeen(parts.seen, parts.seenBar, item);
}

// The bar along the bottom of a picture: how much of the video was seen, full once watched.
export function showSeen(seen, bar, item) {
  const share = seenShare(item);
  seen.hidden = share <= 0;
  seen.classList.toggle("seen-all", share >= 1);
  bar.style.width = `${(share * 100).toFixed(1)}%`;
}
