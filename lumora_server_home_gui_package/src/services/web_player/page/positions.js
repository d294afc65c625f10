// Where each video was left, kept by the server for the whole household: a film stopped on one
// screen resumes on the next. The page reads them all at start and again whenever the library's
// event stream says one moved, and writes its own as it plays.
import { deviceName, store } from "./page.js";
import { emit } from "./state.js";

export const RESUME_MIN = 10; // seconds: less is a peek, which the server does not keep
const LEGACY_PREFIX = "lumora.position:"; // where this browser kept positions before the server did

// path -> { position, duration, lastWatched, watched, device }, as the server last said it.
export const positions = new Map();

const progressUrl = (path) => `/progress/${path.split("/").map(encodeURIComponent).join("/")}`;

export function progressOf(item) {
  return (item && item.kind !== "folder" && positions.get(item.path)) || null;
}

export function savedPosition(item) {
  const known = progressOf(item);
  return known && !known.watched && known.position >= RESUME_MIN ? known.position : 0;
}

// The share of the video seen, 0 to 1, for the bar under its picture.
export function seenShare(item) {
  const known = progressOf(item);
  if (!known) return 0;
  if (known.watched) return 1;
  return known.duration > 0 ? Math.min(1, known.position / known.duration) : 0;
}

// Every video with a place to resume from, the most recently watched first.
export function continueWatching() {
  return [...positions.entries()].filter(([, known]) => !known.watched && known.position >= RESUME_MIN)
    .sort((a, b) => b[1].lastWatched - a[1].lastWatched).map(([path]) => path);
}

function take(entry) {
  if (!entry || typeof entry.path !== "string") return;
  positions.set(entry.path, {
    position: Number(entry.position) || 0,
    duration: Number(entry.duration) || 0,
    lastWatched: Number(entry.lastWatched) || 0,
    watched: entry.watched === true,
    device: typeof entry.device === "string" ? entry.device : "",
  });
}

async function write(method, path, body, suffix = "") {
  try {
    const answer = await fetch(progressUrl(path) + suffix, {
      method,
      cache: "no-store",
      headers: body ? { "Content-Type": "application/json" } : {},
      body: body ? JSON.stringify(body) : undefined,
      keepalive: true, // a save as the page closes still arrives
    });
    if (answer.status === 200) {
      take(await answer.json());
      emit("progress");
    }
    return answer.status;
  } catch {
    return 0; // the server is away: the next save carries the place
  }
}

let reading = 0;
export async function loadPositions() {
  const ask = ++reading;
  try {
    const answer = await fetch("/progress", { cache: "no-store" });
    if (!answer.ok) return;
    const data = await answer.json();
    if (ask !== reading || !data || !Array.isArray(data.videos)) return;
    positions.clear();
    for (const entry of data.videos) take(entry);
    emit("progress");
  } catch {
    // no positions yet: the next event or start tries again
  }
}

// Each change comes one event at a time, often several together: one read for a burst.
let reloadTimer = 0;
export function positionsChanged() {
  clearTimeout(reloadTimer);
  reloadTimer = setTimeout(loadPositions, 200);
}

export function rememberPosition(item, time, duration) {
  if (!item || !(time >= RESUME_MIN)) return;
  const body = { position: Math.floor(time), device: deviceName() };
  if (duration > 0) body.duration = duration;
  write("PUT", item.path, body);
}

// By hand, or as a video ends: "watched" has nothing to resume, "not watched" forgets the place.
export function markWatched(item, watched) {
  if (!item) return Promise.resolve(0);
  if (watched) return write("POST", item.path, { device: deviceName() }, "/watched");
  positions.delete(item.path);
  emit("progress");
  return write("DELETE", item.path, null);
}

// Positions this browser kept before the server kept them are handed over once, one at a time
// (the server takes a few writes a second), then forgotten here.
export async function handOverLocalPositions() {
  let keys = [];
  try {
    keys = Object.keys(localStorage).filter((key) => key.startsWith(LEGACY_PREFIX));
  } catch {
    return; // no storage: nothing was kept
  }
  for (const key of keys) {
    const bar = key.lastIndexOf("|");
    const path = key.slice(LEGACY_PREFIX.length, bar > LEGACY_PREFIX.length ? bar : key.length);
    let kept = {};
    try {
      kept = JSON.parse(store.get(key) || "{}") || {};
    } catch { /* a damaged entry hands nothing over */ }
    const known = positions.get(path);
    const status = kept.t >= RESUME_MIN && !(known && known.lastWatched > 0)
      ? await write("PUT", path, { position: Math.floor(kept.t), duration: kept.d > 0 ? kept.d : 0, device: deviceName() })
      : 204;
    if (status === 0 || status === 429 || status >= 500) return; // the next visit tries again
    store.remove(key);
  }
}

loadPositions().then(handOverLocalPositions);
