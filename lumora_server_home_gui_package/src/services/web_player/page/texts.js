// What the page says about sizes, clocks and names, and how names are folded and ordered.

export const UNITS = ["B", "KB", "MB", "GB", "TB"];
export function sizeText(bytes) {
  if (!(bytes >= 1)) return "0 B";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return unit === 0 ? `${Math.round(value)} B` : `${value.toFixed(2)} ${UNITS[unit]}`;
}

export function clockText(seconds) {
  const total = Math.max(0, Math.floor(seconds));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
}

export function nameOf(path) {
  // A backslash separates only in a Windows path (one without "/"): in the server's paths it is part
  // of a file's name.
  let clean = String(path);
  if (!clean.includes("/")) clean = clean.replace(/\\/g, "/");
  if (clean.endsWith("/")) clean = clean.replace(/\/+$/, "");
  return clean.slice(clean.lastIndexOf("/") + 1);
}

// Case and accent blind, so "ete" finds "Été".
export const NOT_ASCII = /[^\x00-\x7f]/;
export function folded(text) {
  const lower = text.toLowerCase();
  return NOT_ASCII.test(lower) ? lower.normalize("NFD").replace(/[\u0300-\u036f]/g, "") : lower;
}

// Digit runs padded, so "Episode 10" sorts after "Episode 9" with a plain string comparison,
// which is many times faster than a collator over ten thousand names on a slow phone. Made only
// for names that a comparison cannot tell apart by their text alone (byName below): building
// ten thousand of them was most of the first list's script time on a phone.
export const ZEROS = "000000000000";
export const DIGIT = /[0-9]/;
export function sortKey(fold) {
  let start = fold.search(DIGIT);
  if (start < 0) return fold;
  const length = fold.length;
  let key = fold.slice(0, start);
  while (start < length) {
    let end = start + 1;
    for (let c = fold.charCodeAt(end); c >= 48 && c <= 57; c = fold.charCodeAt(++end));
    let next = end;
    for (let c = fold.charCodeAt(next); next < length && (c < 48 || c > 57); c = fold.charCodeAt(++next));
    key += ZEROS.slice(Math.min(end - start, ZEROS.length)) + fold.slice(start, next);
    start = next;
  }
  return key;
}

// "Some.Show_S01E02.mkv" -> "Some Show S01E02": what a person calls the video.
export function titleOf(name) {
  const dot = name.lastIndexOf(".");
  const bare = dot > 0 && name.length - dot <= 6 ? name.slice(0, dot) : name;
  const title = bare.replace(/[._]+/g, " ").replace(/\s+/g, " ").trim();
  return title || name;
}

// The folder part of a '/'-separated relative path: "" at the top.
export function folderOf(path) {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash);
}

// Each segment percent-encoded, '/' kept between them, as the server's routes take a path.
export function encodePath(path) {
  return path.split("/").map(encodeURIComponent).join("/");
}
