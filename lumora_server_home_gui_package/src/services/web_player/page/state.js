// What the page's modules share: the connection, the room, the list and the player, and the few
// events by which one module tells the others what happened. Every module imports this one and
// none imports a module that imports it back.

export const conn = {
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

export const room = { link: "", files: [], arrived: false };

export const list = {
  all: [], // every item, sorted
  shown: [], // the filtered view of `all`
  query: "", // the folded filter text `shown` was made with
  nodes: new Map(), // index in `shown` -> row element on the page
  spare: [], // row elements off the page, ready to be filled again
  pitch: 76, // px from one line of rows to the next
  columns: 1, // rows side by side: pictures in a grid on wider screens
  cell: 0, // px: the width of a picture in the grid
  gap: 0, // px between pictures
  active: 0, // the row that takes the focus from the keyboard
  first: 0,
  last: -1,
  stale: true, // the rows on the page show another list than `shown`
  inOrder: 0, // how many of `all`'s first items are in their final order (all of them once sorted)
  shownInOrder: 0, // the same for `shown`
  firstShown: false,
};

// Where the list comes from: the room's videos (a server without the library routes: the top
// folder only) or the library's tree, browsed folder by folder.
export const library = {
  mode: "waiting", // waiting (for the first answer) | room | library
  view: "folder", // folder: one folder's sub-folders and videos | all: every video of the tree
  folder: "", // the folder shown, relative to the served folder, "" at the top
  folderItems: [], // its sub-folders, then its videos
  folderCounts: { folders: 0, videos: 0 },
  tree: null, // every video of the tree, once read
  roomItems: [], // the room's videos
  version: 0, // the tree's version as the server last said it
};

export const player = {
  item: null,
  url: "", // the video link, for the browser and for other apps
  mode: "direct", // "direct": the file through the link; "stream": repackaged or converted by the server
  streamStart: 0, // where the current stream begins in the film, in seconds
  duration: 0, // the film's length, as its details or its stream say
  audio: 0, // the sound track chosen
  subtitles: new Map(), // id -> text track offered by the server
  subtitle: "", // the one shown
  burn: -1, // the picture subtitle track ("track-N") the server burns into a converted picture
  attempt: 0, // the latest stream asked for; answers to older ones are dropped
  seekTimer: 0,
  dragging: false,
  playSocket: null, // the session told that this video plays
  lastSave: 0,
  pendingSeek: -1,
  failed: false,
  libraryScroll: 0,
  nextTimer: 0, // counts down to the next video of the folder
};

// "room" (data): the server sent a room; "listed": a new list is on the page;
// "open" (item, byHand): a video was chosen; "closed" (path): the player was left;
// "source": the list's source is known (library.mode); "tree": the whole tree was read again;
// "progress": the positions kept by the server changed.
const listeners = new Map();

export function on(event, listener) {
  if (!listeners.has(event)) listeners.set(event, []);
  listeners.get(event).push(listener);
}

export function off(event, listener) {
  const all = listeners.get(event);
  const at = all ? all.indexOf(listener) : -1;
  if (at >= 0) all.splice(at, 1);
}

export function emit(event, ...values) {
  for (const listener of [...(listeners.get(event) || [])]) listener(...values);
}
