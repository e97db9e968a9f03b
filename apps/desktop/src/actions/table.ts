export interface Action {
  label: string;
  /** Chords such as "Ctrl+Shift+Z"; the first is the one shown. */
  keys: readonly string[];
  /** Holding the key down runs it again. */
  repeats?: boolean;
  /** Not worth a line in the shortcut sheet. */
  unlisted?: boolean;
  /** Reached through the command menu, which the shortcut sheet says where there is no key. */
  inMenu?: boolean;
}

const once = (label: string, ...keys: string[]): Action => ({ label, keys });
const held = (label: string, ...keys: string[]): Action => ({ label, keys, repeats: true });
const inMenu = (label: string): Action => ({ label, keys: [], inMenu: true });

/** Everything the user can do, in the groups and the order of the shortcut sheet. */
export const ACTION_GROUPS = {
  Decide: {
    "cull.pick": once("Pick", "P"),
    "cull.maybe": once("Maybe", "M"),
    "cull.reject": once("Reject", "X"),
    "cull.unflagged": once("Undecided", "U"),
    "cull.toggleAutoAdvance": once("Move on after a decision", "A"),
    "app.undo": once("Undo", "Ctrl+Z"),
    "app.redo": once("Redo", "Ctrl+Shift+Z", "Ctrl+Y"),
    "header.continue": once("Start or continue culling", "C"),
    "pass.finish": once("Finish the pass", "Ctrl+Enter"),
    "loupe.numberHint": {
      ...once("Explain the number keys", "1", "2", "3", "4", "5"),
      unlisted: true,
    },
  },
  Show: {
    "filter.all": once("All photos", "Ctrl+1"),
    "filter.pick": once("Picks", "Ctrl+2"),
    "filter.maybe": once("Maybes", "Ctrl+3"),
    "filter.reject": once("Rejects", "Ctrl+4"),
    "filter.unflagged": once("Undecided", "Ctrl+5"),
  },
  Photos: {
    "view.detail": once("Open in the loupe", "Enter"),
    "view.quickview": once("Quick view", "Space"),
    "photo.rotateLeft": once("Rotate left", "["),
    "photo.rotateRight": once("Rotate right", "]"),
    "shoot.add": once("Add to shoot…", "S"),
    "shoot.move": once("Move to shoot…", "Shift+S"),
    "shoot.setCover": once("Set as cover"),
    "handoff.photo": once("Hand off selection…", "Ctrl+Shift+E"),
    "file.reveal": once("Show in file manager", "Ctrl+Shift+R"),
    "photo.remove": once("Remove from library…", "Delete"),
    "file.trash": once("Move to Trash…", "Ctrl+Delete"),
    "photo.menu": once("Photo actions", "ContextMenu", "Shift+F10"),
  },
  "Move around": {
    "nav.prev": held("Previous photo", "ArrowLeft"),
    "nav.next": held("Next photo", "ArrowRight"),
    "nav.up": held("Up one row", "ArrowUp"),
    "nav.down": held("Down one row", "ArrowDown"),
    "grid.first": once("First photo", "Home"),
    "grid.last": once("Last photo", "End"),
    "grid.pageUp": held("Up one screen", "PageUp"),
    "grid.pageDown": held("Down one screen", "PageDown"),
  },
  Grid: {
    "grid.extendLeft": held("Extend selection left", "Shift+ArrowLeft"),
    "grid.extendRight": held("Extend selection right", "Shift+ArrowRight"),
    "grid.extendUp": held("Extend selection up", "Shift+ArrowUp"),
    "grid.extendDown": held("Extend selection down", "Shift+ArrowDown"),
    "select.all": once("Select all", "Ctrl+A"),
    "selection.invert": once("Invert selection", "Ctrl+Shift+I"),
    "grid.tilesLarger": held("Larger tiles", "+", "=", "Ctrl++", "Ctrl+="),
    "grid.tilesSmaller": held("Smaller tiles", "-", "Ctrl+-"),
    "details.toggle": once("Show or hide details", "I"),
  },
  Loupe: {
    "loupe.zoomToggle": once("Zoom to 100% or fit", "Z"),
    "loupe.fit": once("Fit to view", "Ctrl+0"),
    "loupe.zoomIn": held("Zoom in", "+", "=", "Ctrl++", "Ctrl+="),
    "loupe.zoomOut": held("Zoom out", "-", "Ctrl+-"),
    "loupe.pan.left": held("Pan left", "Shift+ArrowLeft"),
    "loupe.pan.right": held("Pan right", "Shift+ArrowRight"),
    "loupe.pan.up": held("Pan up", "Shift+ArrowUp"),
    "loupe.pan.down": held("Pan down", "Shift+ArrowDown"),
    "view.toggleRaw": once("Switch between JPG and RAW", "R"),
    "view.toggleExif": once("Show or hide photo details", "I"),
    "cull.moveDetails": once("Move photo details", "Shift+I"),
    "cull.resetDetails": inMenu("Reset photo details position"),
  },
  Bursts: {
    "burst.prev": held("Previous frame", ","),
    "burst.next": held("Next frame", "."),
    "burst.toggle": once("Show only its frames", "B"),
    "burst.prefer": once("Mark as the best frame", "Shift+K"),
    "burst.keep": once("Keep this, reject the rest", "K"),
  },
  Sidebar: {
    "sidebar.toggle": once("Show or hide the sidebar", "Ctrl+B", "F9"),
    "sidebar.filter": once("Filter shoots", "Ctrl+Shift+F"),
    "sidebar.next": held("Next row", "ArrowDown"),
    "sidebar.prev": held("Previous row", "ArrowUp"),
    "sidebar.first": once("First row", "Home"),
    "sidebar.last": once("Last row", "End"),
    "sidebar.expand": once("Open a section", "ArrowRight"),
    "sidebar.collapse": once("Close a section", "ArrowLeft"),
    "sidebar.open": once("Open the row", "Enter", "Space"),
    "sidebar.rename": once("Rename", "F2"),
    "sidebar.menu": once("Shoot actions", "ContextMenu", "Shift+F10"),
  },
  General: {
    "app.cmdPalette": once("Search and commands", "Ctrl+K", "Ctrl+F"),
    "sidebar.import": once("Import photos…", "Ctrl+I"),
    "header.handoff": once("Hand off…", "Ctrl+E"),
    "sidebar.newShoot": once("New shoot", "Ctrl+N"),
    "header.rename": once("Rename this shoot", "F2"),
    "go-library": once("Go to all photos", "Alt+Home"),
    "go-shoot": inMenu("Go to shoot…"),
    "history.back": once("Back", "Alt+ArrowLeft"),
    "history.forward": once("Forward", "Alt+ArrowRight"),
    "app.escape": once("Close or leave", "Escape"),
    "app.settings": once("Settings", "Ctrl+,"),
    "app.shortcuts": once("Keyboard shortcuts", "?", "Ctrl+/"),
    "send-feedback": inMenu("Send feedback…"),
  },
  "Library and imports": {
    "library.switch": inMenu("Open another library…"),
    "import.resume": inMenu("Resume import"),
    "handoff.resume": inMenu("Resume hand-off"),
    "import.card": inMenu("Import the card"),
    "import.eject": inMenu("Eject card"),
    "folder.locate": inMenu("Locate folder…"),
  },
} as const satisfies Record<string, Record<string, Action>>;

type Groups = typeof ACTION_GROUPS;
export type ActionName = { [Title in keyof Groups]: keyof Groups[Title] }[keyof Groups];

export const ACTIONS: Record<ActionName, Action> = Object.assign(
  {},
  ...Object.values(ACTION_GROUPS),
);
