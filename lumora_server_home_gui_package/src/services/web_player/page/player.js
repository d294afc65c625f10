// Lumora Home in a browser: joins the server as any client app does (a room over the WebSocket of
// the page's own host), lists the videos and plays them from the server's file link.
// Everything from the server reaches the page through textContent or as attribute values,
// never as markup.
"use strict";

(() => {
  const $ = (id) => document.getElementById(id);
  const ui = {
    status: $("status"), statusText: $("status-text"),
    library: $("library"), count: $("count"), empty: $("empty"), list: $("list"), pitch: $("pitch"),
    filter: $("filter"), sort: $("sort"),
    deviceForm: $("device-form"), deviceName: $("device-name"), deviceSave: $("device-save"),
    player: $("player"), back: $("back"), title: $("player-title"), size: $("player-size"),
    stage: $("stage"), video: $("video"),
    resume: $("resume"), resumeButton: $("resume-button"), restartButton: $("restart-button"),
    notice: $("notice"), noticeText: $("notice-text"), noticeHint: $("notice-hint"), tryAnyway: $("try-anyway"),
    fullscreen: $("fullscreen"), showLinks: $("show-links"), links: $("links"),
    directLink: $("direct-link"), copyLink: $("copy-link"),
    openLink: $("open-link"), appLink: $("app-link"), downloadLink: $("download-link"),
    details: $("player-details"), timeline: $("timeline"), seek: $("seek"), timeNow: $("time-now"),
    timeTotal: $("time-total"), playPause: $("play-pause"), audioChoice: $("audio-choice"), audioTrack: $("audio-track"),
    subtitleChoice: $("subtitle-choice"), subtitleTrack: $("subtitle-track"),
  };
  const media = window.lumoraMedia;

  // ---------------------------------------------------------------- texts

  const UNITS = ["B", "KB", "MB", "GB", "TB"];
  function sizeText(bytes) {
    if (!(bytes >= 1)) return "0 B";
    let value = bytes;
    let unit = 0;
    while (value >= 1024 && unit < UNITS.length - 1) {
      value /= 1024;
      unit++;
    }
    return unit === 0 ? `${Math.round(value)} B` : `${value.toFixed(2)} ${UNITS[unit]}`;
  }

  function clockText(seconds) {
    const total = Math.max(0, Math.floor(seconds));
    const h = Math.floor(total / 3600);
    const m = Math.floor((total % 3600) / 60);
    const s = String(total % 60).padStart(2, "0");
    return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
  }

  function nameOf(path) {
    let clean = String(path);
    if (clean.includes("\\")) clean = clean.replace(/\\/g, "/");
    if (clean.endsWith("/")) clean = clean.replace(/\/+$/, "");
    return clean.slice(clean.lastIndexOf("/") + 1);
  }

  // Case and accent blind, so "ete" finds "Été".
  const NOT_ASCII = /[^\x00-\x7f]/;
  function folded(text) {
    const lower = text.toLowerCase();
    return NOT_ASCII.test(lower) ? lower.normalize("NFD").replace(/[\u0300-\u036f]/g, "") : lower;
  }

  // Digit runs padded, so "Episode 10" sorts after "Episode 9" with a plain string comparison,
  // which is many times faster than a collator over ten thousand names on a slow phone. Made only
  // for names that a comparison cannot tell apart by their text alone (byName below): building
  // ten thousand of them was most of the first list's script time on a phone.
  const ZEROS = "000000000000";
  const DIGIT = /[0-9]/;
  function sortKey(fold) {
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

  // The device name, its storage and the first room request come from connect.js, which runs
  // before the page has loaded.
  const early = window.lumoraEarlyRoom;
  const { store, defaultDeviceName, deviceName } = early;

  const DEVICE_KEY = early.DEVICE_KEY;
  const SORT_KEY = "lumora.sort";
  const positionKey = (item) => `lumora.position:${item.name}|${item.size}`;
  const RESUME_MIN = 3; // seconds: less is not worth offering
  const END_MARGIN = 5; // seconds: that close to the end counts as watched

  // Read once per video and kept, since rows ask for it at every redraw.
  const positions = new Map();

  function savedPosition(item) {
    const key = positionKey(item);
    if (!positions.has(key)) {
      let position = 0;
      try {
        const { t, d } = JSON.parse(store.get(key) || "{}");
        if (t >= RESUME_MIN && !(d > 0 && t > d - END_MARGIN)) position = t;
      } catch { /* a damaged entry offers nothing */ }
      positions.set(key, position);
    }
    return positions.get(key);
  }

  function rememberPosition(item, time, duration) {
    if (!item) return;
    const key = positionKey(item);
    if (!(time >= RESUME_MIN) || (duration > 0 && time > duration - END_MARGIN)) {
      positions.set(key, 0);
      store.remove(key);
    } else {
      positions.set(key, Math.floor(time));
      store.set(key, JSON.stringify({ t: Math.floor(time), d: duration > 0 ? duration : 0 }));
    }
  }

  function forgetPosition(item) {
    rememberPosition(item, 0, 0);
  }

  // ---------------------------------------------------------------- what this browser plays

  const TYPES = {
    mp4: "video/mp4", m4v: "video/mp4", mov: "video/mp4", webm: "video/webm", ogv: "video/ogg",
    ogg: "video/ogg", mkv: "video/x-matroska", avi: "video/x-msvideo", divx: "video/x-msvideo",
    wmv: "video/x-ms-wmv", asf: "video/x-ms-asf", flv: "video/x-flv", f4v: "video/mp4",
    ts: "video/mp2t", m2ts: "video/mp2t", mts: "video/mp2t", "3gp": "video/3gpp", "3g2": "video/3gpp2",
    mpg: "video/mpeg", mpeg: "video/mpeg", vob: "video/mpeg", rm: "application/vnd.rn-realmedia",
    rmvb: "application/vnd.rn-realmedia",
  };
  const playableByExtension = new Map();
  // False only when the browser says outright that it cannot play the container.
  function browserMayPlay(name) {
    const dot = name.lastIndexOf(".");
    const ext = dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
    if (!playableByExtension.has(ext)) {
      const type = TYPES[ext];
      playableByExtension.set(ext, !type || ui.video.canPlayType(type) !== "");
    }
    return playableByExtension.get(ext);
  }

  // ---------------------------------------------------------------- connection

  const conn = {
    socket: null,
    state: "connecting", // connecting | connected | offline
    everConnected: false,
    attempt: 0,
    retryTimer: 0,
    countdownTimer: 0,
    retryAt: 0,
    lastMessage: 0,
    lastRoomRequest: 0,
  };
  const room = { link: "", files: [] };
  const SILENCE_LIMIT = 35000; // the server pings every 10 s

  function envelope(action, data) {
    return JSON.stringify({ action, success: true, message: "", token: "", data });
  }

  function send(text) {
    if (conn.socket && conn.socket.readyState === WebSocket.OPEN) {
      conn.socket.send(text);
      return true;
    }
    return false;
  }

  function requestRoom() {
    conn.lastRoomRequest = Date.now();
    return send(early.roomRequest());
  }

  function setStatus(state, text) {
    conn.state = state;
    ui.status.className = `status status-${state}`;
    ui.statusText.textContent = text;
    document.body.classList.toggle("offline", state === "offline");
  }

  // The connection connect.js opened, once, if it is still usable.
  function takeEarlySocket() {
    if (early.taken || !early.socket) return null;
    early.taken = true;
    const state = early.socket.readyState;
    return state === WebSocket.CONNECTING || state === WebSocket.OPEN ? early.socket : null;
  }

  function connect() {
    clearTimeout(conn.retryTimer);
    clearInterval(conn.countdownTimer);
    if (conn.socket) return;
    setStatus("connecting", conn.everConnected ? "Reconnecting to the server…" : "Connecting to the server…");
    let socket = takeEarlySocket();
    const adopted = Boolean(socket);
    try {
      if (!socket) socket = new WebSocket(`ws://${location.host}/`);
    } catch {
      scheduleReconnect();
      return;
    }
    conn.socket = socket;
    const opened = (roomAsked) => {
      conn.attempt = 0;
      conn.everConnected = true;
      conn.lastMessage = Date.now();
      setStatus("connected", "Connected to the server");
      if (roomAsked) conn.lastRoomRequest = early.requestedAt;
      else requestRoom();
    };
    socket.onopen = () => opened(false);
    socket.onmessage = (event) => {
      conn.lastMessage = Date.now();
      if (!list.firstShown) performance.mark("lumora-room-received");
      let message;
      try {
        message = JSON.parse(event.data);
      } catch {
        return;
      }
      if (message && message.action === "createRoom" && message.data && typeof message.data === "object") {
        applyRoom(message.data);
      }
    };
    socket.onclose = () => {
      if (conn.socket !== socket) return;
      conn.socket = null;
      scheduleReconnect();
    };
    if (adopted && socket.readyState === WebSocket.OPEN) {
      opened(true);
      for (const event of early.messages.splice(0)) socket.onmessage(event);
    }
  }

  function scheduleReconnect() {
    clearTimeout(conn.retryTimer);
    clearInterval(conn.countdownTimer);
    const delay = Math.min(1000 * 2 ** conn.attempt, 10000) * (0.8 + Math.random() * 0.4);
    conn.attempt = Math.min(conn.attempt + 1, 10);
    conn.retryAt = Date.now() + delay;
    const tell = () => {
      const seconds = Math.max(1, Math.ceil((conn.retryAt - Date.now()) / 1000));
      setStatus("offline", conn.everConnected
        ? `The server has stopped. Trying again in ${seconds} s…`
        : `The server cannot be reached. Trying again in ${seconds} s…`);
    };
    tell();
    conn.countdownTimer = setInterval(tell, 1000);
    conn.retryTimer = setTimeout(connect, delay);
  }

  // A socket whose server vanished without closing (a cable pulled) would otherwise look open.
  setInterval(() => {
    if (conn.socket && conn.state === "connected" && Date.now() - conn.lastMessage > SILENCE_LIMIT) {
      const socket = conn.socket;
      conn.socket = null;
      socket.close();
      scheduleReconnect();
    }
  }, 5000);

  // Back from another app or tab: ask for a fresh room so new videos show up, or retry at once.
  function onReturn() {
    if (document.visibilityState !== "visible") return;
    if (conn.state === "connected") {
      if (Date.now() - conn.lastRoomRequest > 1500) requestRoom();
    } else if (!conn.socket) {
      conn.attempt = 0;
      connect();
    }
  }
  document.addEventListener("visibilitychange", onReturn);
  window.addEventListener("focus", onReturn);
  window.addEventListener("online", onReturn);

  // ---------------------------------------------------------------- device name

  ui.deviceName.value = deviceName();
  ui.deviceName.addEventListener("input", () => {
    ui.deviceSave.hidden = ui.deviceName.value.trim() === deviceName();
  });
  ui.deviceForm.addEventListener("submit", (event) => {
    event.preventDefault();
    const name = ui.deviceName.value.trim();
    if (name && name !== defaultDeviceName()) store.set(DEVICE_KEY, name);
    else store.remove(DEVICE_KEY);
    ui.deviceName.value = deviceName();
    ui.deviceSave.hidden = true;
    ui.deviceName.blur();
    requestRoom();
  });

  // ---------------------------------------------------------------- the list

  const list = {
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

  function itemOf(file) {
    const name = nameOf(file.path);
    const fold = folded(name);
    return { file, name, size: Number(file.size) || 0, fold, key: null, text: "", playable: undefined };
  }

  // Worked out when a row first needs them: most of ten thousand items are never drawn.
  function sizeOf(item) {
    return item.text || (item.text = sizeText(item.size));
  }
  // From the file's details when the server has read them, else from its name.
  function canPlay(item) {
    const plan = media.plan(media.get(item.name), ui.video);
    if (plan) return plan.how !== "none";
    if (item.playable === undefined) item.playable = browserMayPlay(item.name);
    return item.playable;
  }

  function lengthOf(item) {
    const details = media.get(item.name);
    if (!details) return "";
    if (details.state === "unknown") return "Unknown length";
    return details.duration > 0 ? clockText(details.duration) : "";
  }

  const isDigit = (text, at) => {
    const c = text.charCodeAt(at);
    return c >= 48 && c <= 57;
  };
  const keyOf = (item) => (item.key === null ? (item.key = sortKey(item.fold)) : item.key);

  // Two names whose folded texts first differ away from any number compare as those texts do, which
  // is how most pairs in a sort are decided; only the others need their padded keys.
  function byName(a, b) {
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

  function comparison() {
    const order = ui.sort.value;
    return order === "name-desc" ? (a, b) => byName(b, a)
      : order === "size" ? (a, b) => a.size - b.size || byName(a, b)
      : order === "size-desc" ? (a, b) => b.size - a.size || byName(a, b)
      : byName;
  }

  function sortItems() {
    list.all.sort(comparison());
    list.unsorted = false;
  }

  // The first list's first screen need not wait for ten thousand names to be sorted: the rows it
  // shows are picked in one pass and put in front, and the rest is sorted once that screen is on
  // screen (or at once, when something needs the whole order first).
  function putFirstInFront(count) {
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

  function ensureSorted() {
    if (!list.unsorted) return;
    sortItems();
    if (!list.query) list.shown = list.all;
  }

  // Typing on narrows the previous result: whatever matches "lisb" also matched "lis".
  function applyFilter(top) {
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

  function describeCount() {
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
  function redraw(top = ui.list.getBoundingClientRect().top) {
    list.stale = true;
    ui.list.style.height = `${list.shown.length * list.pitch}px`;
    describeCount();
    drawVisible(top);
  }

  function span(className) {
    const element = document.createElement("span");
    element.className = className;
    return element;
  }

  function buildRow() {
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
    tile.append(picture);
    const text = span("row-text");
    const name = span("row-name");
    const meta = span("row-meta");
    const length = document.createTextNode("");
    const size = document.createTextNode("");
    const resume = span("badge");
    const external = span("badge-external");
    meta.append(length, size, resume, external);
    text.append(name, meta);
    row.append(tile, text);
    row.parts = { tile, picture, name, length, size, resume, external };
    return row;
  }

  // Names go in as text: a file called "<img src=x onerror=...>" shows those characters.
  function fillRow(row, index) {
    const item = list.shown[index];
    const parts = row.parts;
    row.dataset.index = String(index);
    row.tabIndex = index === list.active ? 0 : -1;
    row.style.top = `${index * list.pitch}px`;
    if (row.item !== item || row.mediaVersion !== media.version) {
      row.item = item;
      row.mediaVersion = media.version;
      parts.name.textContent = item.name;
      const length = lengthOf(item);
      parts.length.data = length ? `${length} · ` : "";
      parts.size.data = sizeOf(item);
      const playable = canPlay(item);
      const details = media.get(item.name);
      const picture = details && typeof details.thumbnail === "string" && details.thumbnail.startsWith("/media/")
        ? details.thumbnail : "";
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
    const position = savedPosition(item);
    parts.resume.textContent = position > 0 ? ` · Resume from ${clockText(position)}` : "";
  }

  // Only the rows in (or near) the viewport exist, so ten thousand videos cost as much as forty.
  const SPARE_ROWS = 8; // drawn beyond each edge of the viewport, so a quick scroll shows no gap
  function drawVisible(top = ui.list.getBoundingClientRect().top) {
    const count = list.shown.length;
    if (ui.library.hidden) return;
    const spare = SPARE_ROWS;
    const first = count === 0 ? 0 : Math.max(0, Math.floor(-top / list.pitch) - spare);
    const last = count === 0 ? -1 : Math.min(count - 1, Math.ceil((window.innerHeight - top) / list.pitch) + spare);
    if (!list.stale && first === list.first && last === list.last) return;
    if (list.unsorted && last >= list.inOrder) {
      ensureSorted();
      list.stale = true;
    }
    // Rows that leave the range are filled again for the indexes that enter it.
    const free = [];
    for (const [index, node] of list.nodes) {
      if (list.stale || index < first || index > last) {
        free.push(node);
        list.nodes.delete(index);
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
    if (player.item) describePlayerItem();
  });

  let drawQueued = false;
  function queueDraw() {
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

  function setActive(index, focus) {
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

  function scrollRowIntoView(index) {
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

  function rowIndexOf(element) {
    const row = element && element.closest && element.closest(".row");
    return row && ui.list.contains(row) ? Number(row.dataset.index) : -1;
  }

  ui.list.addEventListener("click", (event) => {
    const index = rowIndexOf(event.target);
    if (index < 0) return;
    list.active = index;
    openPlayer(list.shown[index], true);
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
    sortItems();
    list.query = ""; // the order changed: filter the whole list again
    applyFilter();
  });
  const savedSort = store.get(SORT_KEY);
  if (savedSort && [...ui.sort.options].some((o) => o.value === savedSort)) ui.sort.value = savedSort;

  function applyRoom(data) {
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
    // Every row the first screen draws, its spare rows below included: one more would sort it all.
    const rows = Math.ceil(window.innerHeight / list.pitch) + 1 + SPARE_ROWS;
    if (list.firstShown || items.length <= 4 * rows) {
      sortItems();
      applyFilter();
    } else {
      putFirstInFront(rows);
      list.shown = list.all;
      list.active = 0;
      redraw();
    }
    const keep = focusedName || activeName;
    const kept = keep ? list.shown.findIndex((item) => item.name === keep) : -1;
    setActive(kept >= 0 ? kept : 0, Boolean(focusedName) && kept >= 0);
    if (!list.firstShown) {
      list.firstShown = true;
      performance.mark("lumora-list-shown");
      requestAnimationFrame(() => setTimeout(() => {
        performance.mark("lumora-list-painted");
        if (list.unsorted) applyFilter();
        media.refresh();
      }, 0));
    } else {
      media.refresh();
    }
    // Observable from outside (tests, benchmarks): how many rooms arrived, and their size.
    const root = document.documentElement.dataset;
    root.rooms = String(Number(root.rooms || 0) + 1);
    root.videos = String(list.all.length);
    player.onRoom();
  }

  // ---------------------------------------------------------------- player

  const player = {
    item: null,
    url: "", // the video link, for the browser and for other apps
    mode: "direct", // "direct": the file through the link; "stream": repackaged by the server
    streamStart: 0, // where the current stream begins in the film, in seconds
    duration: 0, // the film's length, as its details or its stream say
    audio: 0, // the sound track chosen
    subtitles: new Map(), // id -> text track offered by the server
    subtitle: "", // the one shown
    attempt: 0, // the latest stream asked for; answers to older ones are dropped
    seekTimer: 0,
    dragging: false,
    playSocket: null, // the session told that this video plays
    lastSave: 0,
    pendingSeek: -1,
    failed: false,
    libraryScroll: 0,
    onRoom() {},
  };

  function sendControl(action, item) {
    send(envelope("controlVideoFile", { action, file: item.file }));
  }

  function urlOf(item) {
    return room.link ? room.link + encodeURIComponent(item.name) : "";
  }

  function setLinks(url) {
    ui.directLink.value = url;
    ui.openLink.href = url;
    ui.downloadLink.href = url;
    ui.downloadLink.setAttribute("download", player.item ? player.item.name : "");
    const android = /Android/.test(navigator.userAgent);
    ui.appLink.hidden = !android || !url;
    if (android && url) {
      const target = new URL(url);
      ui.appLink.href = `intent://${target.host}${target.pathname}#Intent;scheme=${target.protocol.slice(0, -1)};`
        + `type=video/*;S.browser_fallback_url=${encodeURIComponent(url)};end`;
    }
  }

  function showLinks(show) {
    ui.links.hidden = !show;
    ui.showLinks.setAttribute("aria-expanded", String(show));
  }

  function showNotice(text, hint, offerTry) {
    ui.noticeText.textContent = text;
    ui.noticeHint.textContent = hint;
    ui.tryAnyway.hidden = !offerTry;
    ui.notice.hidden = false;
    ui.resume.hidden = true;
  }

  function hideNotice() {
    ui.notice.hidden = true;
  }

  function cannotPlay(text, offerTry) {
    player.failed = true;
    ui.video.pause();
    ui.stage.classList.add("no-video");
    ui.fullscreen.hidden = true;
    showNotice(text, "Open it in a video player app such as VLC with the link below, or download it.", offerTry);
    showLinks(true);
    tellStopped();
  }

  function tellPlaying() {
    if (conn.socket && player.playSocket !== conn.socket) {
      sendControl("play", player.item);
      player.playSocket = conn.socket;
    }
  }

  function tellStopped() {
    if (conn.socket && player.playSocket === conn.socket) sendControl("stop", player.item);
    player.playSocket = null;
  }

  // Where the film is, in its own seconds: a repackaged stream starts at `streamStart`.
  function position() {
    return player.mode === "stream" ? player.streamStart + ui.video.currentTime : ui.video.currentTime;
  }
  function lengthOfFilm() {
    return player.mode === "stream" ? player.duration : ui.video.duration;
  }

  function startPlaying(autoplay) {
    tellPlaying();
    if (autoplay) {
      const started = ui.video.play();
      if (started) started.catch(() => { /* no gesture yet: the controls are there */ });
    }
  }

  function loadVideo(startAt, autoplay) {
    player.failed = false;
    ui.stage.classList.remove("no-video");
    ui.fullscreen.hidden = false;
    hideNotice();
    // A stream's own clock starts at 0: its controls are the page's, with the film's clock.
    ui.video.controls = player.mode !== "stream";
    ui.stage.classList.toggle("streaming", player.mode === "stream");
    if (player.mode === "stream") {
      loadStream(startAt, autoplay);
      return;
    }
    const loaded = ui.video.getAttribute("src") === player.url && !ui.video.error && ui.video.readyState > 0;
    if (loaded) {
      player.pendingSeek = -1;
      if (startAt > 0) ui.video.currentTime = startAt;
    } else {
      player.pendingSeek = startAt > 0 ? startAt : -1;
      ui.video.src = player.url;
    }
    showSubtitles();
    startPlaying(autoplay);
  }

  // A stream begins at the key frame at or before `at`; the server says which, and the timeline
  // counts from there.
  async function loadStream(at, autoplay) {
    const item = player.item;
    const attempt = ++player.attempt;
    player.pendingSeek = at;
    showTime(at);
    const found = await media.streamStart(item.name, at, player.audio);
    if (attempt !== player.attempt || player.item !== item) return;
    if (!found.ok) {
      if (found.status === 0 || conn.state !== "connected") {
        showNotice("The connection to the server was lost.", "Playback goes on when the server is back.", false);
      } else {
        cannotPlay("The server could not prepare this video for the browser.", false);
      }
      return;
    }
    player.pendingSeek = -1;
    player.streamStart = found.start;
    if (found.duration > 0) player.duration = found.duration;
    ui.video.src = media.streamUrl(item.name, found.start, player.audio);
    ui.timeline.hidden = false;
    showTime(found.start);
    showSubtitles();
    startPlaying(autoplay);
  }

  // Seeking a stream asks for a new one: a run of key presses or a dragged bar asks once.
  function seekTo(seconds) {
    const length = lengthOfFilm();
    const target = Math.max(0, length > 0 ? Math.min(seconds, length - 1) : seconds);
    if (player.mode !== "stream") {
      ui.video.currentTime = target;
      return;
    }
    player.pendingSeek = target;
    showTime(target);
    clearTimeout(player.seekTimer);
    player.seekTimer = setTimeout(() => loadVideo(target, !ui.video.paused || ui.video.readyState === 0), 350);
  }

  function showTime(at) {
    if (player.mode !== "stream") return;
    const length = player.duration;
    ui.seek.max = String(Math.max(1, Math.floor(length)));
    if (!player.dragging) ui.seek.value = String(Math.floor(at));
    ui.timeNow.textContent = clockText(at);
    ui.timeTotal.textContent = length > 0 ? clockText(length) : "–:––";
  }

  function describePlayerItem() {
    const item = player.item;
    const details = media.get(item.name);
    const length = lengthOf(item);
    ui.size.textContent = [length, sizeOf(item)].filter(Boolean).join(" · ");
    ui.details.textContent = media.summary(details);
    ui.details.hidden = !ui.details.textContent;
    const sounds = details && details.state === "ready" && Array.isArray(details.audio) ? details.audio : [];
    if (sounds.length > 1 && ui.audioTrack.options.length !== sounds.length) {
      ui.audioTrack.replaceChildren(...sounds.map((track, index) => new Option(media.audioText(track, index), String(index))));
      ui.audioTrack.value = String(player.audio);
    }
    ui.audioChoice.hidden = sounds.length < 2 || player.failed;
  }

  // The subtitle tracks the server offers for the video: text ones can be shown, picture ones are
  // listed as not shown.
  async function listSubtitles(item) {
    const tracks = await media.subtitleTracks(item.name);
    if (player.item !== item) return;
    player.subtitles = new Map();
    const options = [new Option("Off", "")];
    for (const track of tracks) {
      const name = track.label || media.languageText(track) || track.id;
      const usable = track.text && typeof track.url === "string" && track.url.startsWith("/subtitles/");
      // The server's label already says when a track is pictures, which a page cannot show.
      const option = new Option(usable || track.label ? name : `${name} (picture subtitles, not shown)`,
        usable ? track.id : "");
      option.disabled = !usable;
      options.push(option);
      if (usable) player.subtitles.set(track.id, track);
    }
    ui.subtitleTrack.replaceChildren(...options);
    ui.subtitleTrack.value = player.subtitles.has(player.subtitle) ? player.subtitle : "";
    ui.subtitleChoice.hidden = tracks.length === 0;
    showSubtitles();
  }

  // A stream's cues are moved back by its start, so they match its own clock.
  function showSubtitles() {
    for (const old of ui.video.querySelectorAll("track")) old.remove();
    const track = player.subtitles.get(player.subtitle);
    if (!track || !ui.video.getAttribute("src")) return;
    const element = document.createElement("track");
    element.kind = "subtitles";
    element.label = track.label || track.id;
    if (/^[a-z]{2,3}$/i.test(track.language || "")) element.srclang = track.language;
    element.src = player.mode === "stream" ? `${track.url}?start=${player.streamStart.toFixed(3)}` : track.url;
    element.default = true;
    ui.video.append(element);
    element.track.mode = "showing";
  }

  // How to play it: as it is, repackaged by the server, or not here at all. Decided from the
  // file's details when the server has read them, else from its name.
  async function choosePlayback(item) {
    let details = media.get(item.name);
    if (!details || details.state === "pending") details = await media.fetchOne(item.name);
    if (player.item !== item) return null;
    const plan = media.plan(details, ui.video, player.audio);
    if (plan) return plan;
    return canPlay(item) ? { how: "direct" } : { how: "none", text: "This browser cannot play this kind of file.", guess: true };
  }

  async function openPlayer(item, byHand) {
    if (!item) return;
    player.libraryScroll = window.scrollY;
    player.item = item;
    player.url = urlOf(item);
    player.playSocket = null;
    player.failed = false;
    player.mode = "direct";
    player.audio = 0;
    player.streamStart = 0;
    player.subtitles = new Map();
    const details = media.get(item.name);
    player.duration = details && details.duration > 0 ? details.duration : 0;
    ui.title.textContent = item.name;
    ui.audioTrack.replaceChildren();
    describePlayerItem();
    ui.timeline.hidden = true;
    ui.subtitleChoice.hidden = true;
    setLinks(player.url);
    showLinks(false);
    ui.library.hidden = true;
    ui.player.hidden = false;
    window.scrollTo(0, 0);
    const state = { player: item.name };
    const hash = `#play=${encodeURIComponent(item.name)}`;
    if (history.state && history.state.player) history.replaceState(state, "", hash);
    else history.pushState(state, "", hash);

    ui.video.removeAttribute("src");
    ui.video.load();
    if (!player.url) {
      cannotPlay("The server has not given a link to its videos yet.", false);
      return;
    }
    const plan = await choosePlayback(item);
    if (!plan || player.item !== item) return;
    describePlayerItem();
    if (plan.how === "none") {
      cannotPlay(plan.text, plan.guess);
      ui.copyLink.focus({ preventScroll: true }); // the title and the message stay in view
      return;
    }
    player.mode = plan.how;
    ui.video.controls = player.mode !== "stream";
    listSubtitles(item);
    const position = savedPosition(item);
    if (position > 0) {
      player.failed = false;
      ui.stage.classList.remove("no-video");
      ui.fullscreen.hidden = false;
      hideNotice();
      if (player.mode === "direct") {
        ui.video.src = player.url;
        ui.video.preload = "metadata";
      }
      ui.resumeButton.textContent = `Resume from ${clockText(position)}`;
      ui.resume.hidden = false;
      ui.resumeButton.focus();
    } else {
      ui.resume.hidden = true;
      loadVideo(0, true);
      ui.video.focus();
    }
  }

  function closePlayer() {
    if (!player.item) return;
    savePosition(true);
    tellStopped();
    const name = player.item.name;
    player.item = null;
    player.attempt++;
    clearTimeout(player.seekTimer);
    ui.video.pause();
    for (const old of ui.video.querySelectorAll("track")) old.remove();
    // Ending the request ends the server's work for it (a repackaged stream above all).
    ui.video.removeAttribute("src");
    ui.video.load();
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    ui.player.hidden = true;
    ui.resume.hidden = true;
    ui.timeline.hidden = true;
    hideNotice();
    ui.library.hidden = false;
    window.scrollTo(0, player.libraryScroll);
    redraw(); // the row may now offer to resume
    const index = list.shown.findIndex((item) => item.name === name);
    setActive(index >= 0 ? index : list.active, true);
  }

  function leavePlayer() {
    if (history.state && history.state.player) history.back(); // popstate closes it
    else closePlayer();
  }
  window.addEventListener("popstate", () => {
    if (!(history.state && history.state.player)) closePlayer();
  });

  function savePosition(force) {
    const item = player.item;
    if (!item || player.failed || !ui.resume.hidden || player.pendingSeek > 0) return;
    const now = Date.now();
    if (!force && now - player.lastSave < 2000) return;
    player.lastSave = now;
    if (ui.video.readyState > 0) rememberPosition(item, position(), lengthOfFilm());
  }

  ui.resumeButton.addEventListener("click", () => {
    const at = savedPosition(player.item);
    ui.resume.hidden = true;
    loadVideo(at, true);
    ui.video.focus();
  });
  ui.restartButton.addEventListener("click", () => {
    ui.resume.hidden = true;
    forgetPosition(player.item);
    loadVideo(0, true);
    ui.video.focus();
  });
  ui.tryAnyway.addEventListener("click", () => {
    showLinks(false);
    player.mode = "direct";
    loadVideo(0, true);
    ui.video.focus();
  });

  ui.audioTrack.addEventListener("change", () => {
    const at = position();
    player.audio = Number(ui.audioTrack.value) || 0;
    // Only the first sound track plays from the file itself; any other comes repackaged.
    const plan = media.plan(media.get(player.item.name), ui.video, player.audio);
    if (plan && plan.how !== "none") player.mode = plan.how;
    loadVideo(at, !ui.video.paused);
  });
  ui.subtitleTrack.addEventListener("change", () => {
    player.subtitle = ui.subtitleTrack.value;
    showSubtitles();
  });
  const togglePlaying = () => (ui.video.paused ? ui.video.play().catch(() => {}) : ui.video.pause());
  ui.playPause.addEventListener("click", togglePlaying);
  ui.video.addEventListener("click", () => {
    if (player.mode === "stream") togglePlaying();
  });
  for (const event of ["play", "pause", "emptied"]) {
    ui.video.addEventListener(event, () => { ui.playPause.textContent = ui.video.paused ? "Play" : "Pause"; });
  }
  ui.seek.addEventListener("input", () => {
    player.dragging = true;
    ui.timeNow.textContent = clockText(Number(ui.seek.value));
  });
  ui.seek.addEventListener("change", () => {
    player.dragging = false;
    seekTo(Number(ui.seek.value));
  });

  ui.video.addEventListener("loadedmetadata", () => {
    if (!player.item) return;
    // A container the browser opens but whose picture it cannot decode plays as sound over black.
    if (ui.video.videoWidth === 0 && ui.video.videoHeight === 0) {
      cannotPlay("This browser can play the sound of this video but not its picture.", false);
      return;
    }
    if (player.mode === "direct" && player.pendingSeek > 0 && ui.resume.hidden) {
      ui.video.currentTime = player.pendingSeek;
      player.pendingSeek = -1;
    }
  });
  ui.video.addEventListener("error", () => {
    if (!player.item || !ui.video.getAttribute("src")) return;
    const error = ui.video.error;
    if (conn.state !== "connected" || (error && error.code === MediaError.MEDIA_ERR_NETWORK)) {
      player.pendingSeek = player.pendingSeek > 0 ? player.pendingSeek : position();
      showNotice("The connection to the server was lost.", "Playback goes on when the server is back.", false);
      return;
    }
    cannotPlay("This browser cannot play this video.", false);
  });
  ui.video.addEventListener("timeupdate", () => {
    if (player.pendingSeek < 0) showTime(position());
    savePosition(false);
  });
  ui.video.addEventListener("pause", () => savePosition(true));
  ui.video.addEventListener("seeked", () => savePosition(true));
  ui.video.addEventListener("ended", () => {
    if (player.item) forgetPosition(player.item);
  });
  window.addEventListener("pagehide", () => savePosition(true));

  // A restarted server may serve its files from a new link: carry on from the same place.
  player.onRoom = () => {
    if (!player.item) return;
    const fresh = list.all.find((item) => item.name === player.item.name && item.size === player.item.size);
    if (!fresh) return;
    player.item = fresh;
    const url = urlOf(fresh);
    if (url === player.url) {
      if (!ui.notice.hidden && !player.failed) loadVideo(player.pendingSeek, true);
      else if (!player.failed && ui.resume.hidden) tellPlaying();
      return;
    }
    player.url = url;
    setLinks(url);
    if (player.failed || !ui.resume.hidden) return;
    const wasPlaying = !ui.video.paused || !ui.notice.hidden;
    const at = player.pendingSeek > 0 ? player.pendingSeek : position();
    ui.video.removeAttribute("src");
    loadVideo(at, wasPlaying);
  };

  ui.back.addEventListener("click", leavePlayer);
  ui.showLinks.addEventListener("click", () => showLinks(ui.links.hidden));
  ui.fullscreen.addEventListener("click", toggleFullscreen);
  function toggleFullscreen() {
    const target = player.mode === "stream" ? ui.stage : ui.video;
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (target.requestFullscreen) {
      target.requestFullscreen().catch(() => {});
    } else if (ui.video.webkitEnterFullscreen) {
      ui.video.webkitEnterFullscreen(); // iPhone
    }
  }

  ui.copyLink.addEventListener("click", async () => {
    const text = ui.directLink.value;
    let copied = false;
    if (navigator.clipboard && window.isSecureContext) {
      try {
        await navigator.clipboard.writeText(text);
        copied = true;
      } catch { /* fall back below */ }
    }
    if (!copied) {
      // Plain http on a home network is not a secure context: the old way still works there.
      ui.directLink.focus();
      ui.directLink.select();
      try { copied = document.execCommand("copy"); } catch { copied = false; }
    }
    ui.copyLink.textContent = copied ? "Copied" : "Select the link to copy it";
    setTimeout(() => { ui.copyLink.textContent = "Copy link"; }, 2500);
  });
  ui.directLink.addEventListener("focus", () => ui.directLink.select());

  // ---------------------------------------------------------------- keyboard and TV remote

  const BACK_KEYS = new Set(["Escape", "Backspace", "BrowserBack", "GoBack", "XF86Back"]);
  const BACK_CODES = new Set([461, 10009]); // LG and Samsung TV remotes

  function focusables(root) {
    return [...root.querySelectorAll("button, a[href], input, select, video")]
      .filter((el) => !el.disabled && !el.closest("[hidden]") && el.getClientRects().length > 0);
  }

  function moveFocus(root, step) {
    const all = focusables(root);
    if (all.length === 0) return;
    const at = all.indexOf(document.activeElement);
    const next = at < 0 ? 0 : Math.max(0, Math.min(all.length - 1, at + step));
    all[next].focus();
  }

  document.addEventListener("keydown", (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const target = document.activeElement;
    const key = event.key;

    if (!ui.player.hidden) {
      if (BACK_KEYS.has(key) || BACK_CODES.has(event.keyCode)) {
        if (key === "Backspace" && target === ui.directLink) return;
        if (key === "Escape" && document.fullscreenElement) return; // the browser leaves full screen
        event.preventDefault();
        leavePlayer();
        return;
      }
      if (target === ui.video) {
        if (key === "Enter" || key === " " || key === "MediaPlayPause") {
          event.preventDefault();
          if (ui.video.paused) ui.video.play().catch(() => {});
          else ui.video.pause();
          return;
        }
        if (key === "ArrowLeft" || key === "ArrowRight") {
          event.preventDefault();
          const step = key === "ArrowLeft" ? -10 : 10;
          seekTo((player.pendingSeek >= 0 && player.mode === "stream" ? player.pendingSeek : position()) + step);
          return;
        }
        if (key === "f") {
          toggleFullscreen();
          return;
        }
      }
      if ((key === "ArrowDown" || key === "ArrowUp") && !(target && target.tagName === "SELECT")) {
        event.preventDefault();
        moveFocus(ui.player, key === "ArrowDown" ? 1 : -1);
      }
      return;
    }

    const row = rowIndexOf(target);
    if (row >= 0) {
      const page = Math.max(1, Math.floor(window.innerHeight / list.pitch) - 1);
      const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page };
      if (key in moves) {
        event.preventDefault();
        if (key === "ArrowUp" && row === 0) ui.filter.focus();
        else setActive(row + moves[key], true);
      } else if (key === "Home" || key === "End") {
        event.preventDefault();
        setActive(key === "Home" ? 0 : list.shown.length - 1, true);
      } else if (key === "ArrowLeft" || key === "ArrowRight") {
        event.preventDefault();
      }
      return;
    }
    // From the fields above the list (or from nowhere, as a remote starts) down into the list.
    const above = !target || target === document.body || target === ui.filter || target === ui.deviceName;
    if (above && list.shown.length > 0 && (key === "ArrowDown" || (key === "Enter" && target === ui.filter))) {
      event.preventDefault();
      setActive(target === ui.filter ? 0 : list.active, true);
    } else if (key === "ArrowUp" && target === ui.filter) {
      event.preventDefault();
      ui.deviceName.focus();
    }
  });

  // ---------------------------------------------------------------- start

  if ("IntersectionObserver" in window) {
    const toolbar = $("toolbar");
    new IntersectionObserver(([entry]) => toolbar.classList.toggle("stuck", !entry.isIntersecting))
      .observe($("toolbar-mark"));
  }

  list.pitch = ui.pitch.offsetHeight || list.pitch;
  describeCount();

  // A reload in the player comes back to the same video once the list is here.
  const opening = /^#play=(.*)$/.exec(location.hash);
  if (opening) {
    let wanted = "";
    try { wanted = decodeURIComponent(opening[1]); } catch { /* a mangled link opens nothing */ }
    history.replaceState(null, "", location.pathname);
    const previous = player.onRoom;
    player.onRoom = () => {
      player.onRoom = previous;
      const item = list.all.find((candidate) => candidate.name === wanted);
      if (item) openPlayer(item, false);
    };
  }

  connect();
})();
