// Lumora Home in a browser: joins the server as any client app does (a room over the WebSocket of
// the page's own host), lists the videos and plays them from the server's file link.
// Everything from the server reaches the page through textContent or as attribute values,
// never as markup. This module only starts the others.
import { connect } from "./connection.js";
import "./device_name.js";
import "./keyboard.js";
import "./library.js";
import { describeCount, measure } from "./list.js";
import { $ } from "./page.js";
import { openPlayer } from "./player_view.js";
import { library, off, on } from "./state.js";

if ("IntersectionObserver" in window) {
  const toolbar = $("toolbar");
  new IntersectionObserver(([entry]) => toolbar.classList.toggle("stuck", !entry.isIntersecting))
    .observe($("toolbar-mark"));
}

measure();
describeCount();

// A reload in the player comes back to the same video once the list is here.
const opening = /^#play=(.*)$/.exec(location.hash);
if (opening) {
  let wanted = "";
  try { wanted = decodeURIComponent(opening[1]); } catch { /* a mangled link opens nothing */ }
  history.replaceState(null, "", location.pathname);
  // In the library the video may be in the folder shown or only in the whole tree, read later.
  const openWanted = () => {
    const item = [library.folderItems, library.roomItems, library.tree || []]
      .map((items) => items.find((candidate) => candidate.kind === "video" && candidate.path === wanted)).find(Boolean);
    if (!item && library.mode === "library" && !library.tree) return;
    off("listed", openWanted);
    off("tree", openWanted);
    if (item) openPlayer(item, false);
  };
  on("listed", openWanted);
  on("tree", openWanted);
}

connect();
