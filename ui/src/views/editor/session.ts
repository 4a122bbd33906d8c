// The editor's session without its markup: loading, the autosave, the save
// queue, the status line, pasted images and every way of closing. Each save
// trigger goes through `save`, each close through `close`, so the status line,
// the draft flag and the close rules hold the same for all of them.
//
// The view passes in its reactive state record and the ports that reach the
// core and the page; tests pass a plain record and fakes.
import { stageEach, type Attachment } from '../../lib/core';
import { errorText } from '../../shell/page';
import { autosaveDelay, defaultRestoreHeight, hasContent, validateField, type Field } from './rules';
import { composeClose, type CloseReason, type ComposeRequest } from './compose';

export type SaveTrigger =
  | 'autosave'
  | 'button'
  | 'ctrl-s'
  | 'ctrl-enter'
  | 'enter'
  | 'pin'
  | 'options'
  | 'outside'
  | 'print'
  | 'remove-image';

export const statusSaved = 'Gespeichert';
export const statusSaving = 'Speichert …';
export const statusFailed = 'Speichern fehlgeschlagen';

/** What the view shows; reactive in the view, plain in tests. */
export interface EditorState {
  noteId: number | null;
  title: string;
  body: string;
  images: Attachment[];
  source: string;
  created: number;
  noteOpacity: number | null;
  pinned: boolean;
  alwaysOnTop: boolean;
  isDraft: boolean;
  loaded: boolean;
  closing: boolean;
  status: string;
  showSave: boolean;
  message: string;
  parked: boolean;
  presented: boolean;
  composeOpen: boolean;
}

export function initialState(now: number): EditorState {
  return {
    noteId: null,
    title: '',
    body: '',
    images: [],
    source: 'typed',
    created: now,
    noteOpacity: null,
    pinned: false,
    alwaysOnTop: false,
    isDraft: false,
    loaded: false,
    closing: false,
    status: statusSaved,
    showSave: false,
    message: '',
    parked: false,
    presented: false,
    composeOpen: false,
  };
}

export interface LoadedNote {
  id: number;
  title: string;
  body: string;
  source: string;
  created_at: number;
  opacity: number | null;
  revision: number;
  images: Attachment[];
  always_on_top: boolean;
  draft: boolean;
  pinned: boolean;
  restore_height?: number;
}

/** What the session needs of the page and the core. */
export interface SessionPorts {
  compose: boolean;
  /** The note id the window was opened for (none in the compose window). */
  viewId: number | null;
  generation(): number;
  /** `ctx.view.pinned` of a note window. */
  viewPinned(): boolean;
  call<T = unknown>(op: string, args?: object | null): Promise<T>;
  stage(file: Blob): Promise<Attachment>;
  report(error: unknown): void;
  now(): number;
  /** Waits one render. */
  render(): Promise<void>;
  /** The element holding the focus, compared before and after a save. */
  focused(): unknown;
  /** Takes the focus away from the fields. */
  blur(): void;
  /** Settles once the layer toggles queued so far are done (compose). */
  layerIdle(): Promise<void>;
  /** The compose steps around its close: the request chain and dictation. */
  composeSettled(): Promise<void>;
  stopDictation(discard: boolean): Promise<void>;
  /** After pasted images were staged (the compose grows). */
  imagesStaged(): void;
}

export function createEditorSession(state: EditorState, ports: SessionPorts) {
  const { compose, viewId } = ports;
  let revision = 0;
  let editCount = 0;
  let savedCount = 0;
  let loadNumber = 0;
  let saveAsDraft = compose;
  let restoreHeight = defaultRestoreHeight;
  let pendingClose: CloseReason | null = null;
  let sticky: CloseReason | null = null;
  let removedId: number | null = null;
  let selectionClose = false;
  let composeClosing = false;
  let alive = true;
  let readySent = false;
  let autosaveTimer: ReturnType<typeof setTimeout> | undefined;
  let firstEdit: number | null = null;
  let saving: Promise<void> | null = null;
  let savingNow = false;
  let staging: Promise<void> = Promise.resolve();

  const content = () => hasContent(state.title, state.body, state.images);

  // --- loading

  async function load(request: ComposeRequest): Promise<void> {
    state.loaded = false;
    let note: LoadedNote | null = null;
    if (request.id != null) {
      try {
        note = await ports.call<LoadedNote>('note', { id: request.id });
      } catch (error) {
        state.loaded = state.noteId !== null || compose;
        throw error;
      }
    }
    loadNumber += 1;
    stopAutosave();
    Object.assign(state, {
      message: '',
      showSave: false,
      noteId: null,
      title: '',
      body: '',
      images: [],
      source: 'typed',
      created: ports.now(),
      noteOpacity: null,
      pinned: Boolean(request.pinned),
      alwaysOnTop: Boolean(request.always_on_top),
      isDraft: false,
    });
    revision = 0;
    editCount = savedCount = 0;
    saveAsDraft = compose;
    if (note) {
      Object.assign(state, {
        noteId: note.id,
        title: note.title,
        body: note.body,
        source: note.source,
        created: note.created_at,
        noteOpacity: note.opacity ?? null,
        images: note.images ?? [],
        alwaysOnTop: note.always_on_top,
        isDraft: note.draft,
        pinned: compose ? Boolean(note.pinned || request.pinned) : ports.viewPinned(),
      });
      revision = note.revision;
      if (!compose) restoreHeight = note.restore_height ?? defaultRestoreHeight;
    }
    if (request.image) {
      state.images = [...state.images, { id: String(request.image), width: 0, height: 0 }];
      editCount += 1;
    }
    state.loaded = true;
    if (!compose && pendingClose) {
      const reason = pendingClose;
      pendingClose = null;
      void close(reason);
    } else {
      await ports.render();
    }
  }

  function markReady(): void {
    if (readySent || !alive || !state.loaded || state.closing) return;
    readySent = true;
    ports.call('ready', { id: compose ? null : state.noteId }).catch((error) => {
      readySent = false;
      ports.report(error);
    });
  }

  // --- editing

  /** Takes a new field value; answers the message that refuses it, else null. */
  function edit(field: Field, value: string, limit: number): string | null {
    const current = field === 'title' ? state.title : state.body;
    const refused = validateField(field, value, current, limit);
    if (refused) {
      state.message = refused;
      return refused;
    }
    state.message = '';
    if (field === 'title') state.title = value;
    else state.body = value;
    markChanged();
    return null;
  }

  function stopAutosave(): void {
    clearTimeout(autosaveTimer);
    autosaveTimer = undefined;
    firstEdit = null;
  }

  function markChanged(): void {
    editCount += 1;
    if (!compose) state.showSave = true;
    state.status = statusSaving;
    if (state.closing) return;
    const now = ports.now();
    if (autosaveTimer === undefined) firstEdit = now;
    clearTimeout(autosaveTimer);
    autosaveTimer = setTimeout(() => {
      autosaveTimer = undefined;
      void save('autosave');
    }, autosaveDelay(firstEdit ?? now, now));
  }

  // --- saving

  async function flushSave(): Promise<void> {
    stopAutosave();
    if (saving || editCount > savedCount) {
      saving ??= saveLoop().finally(() => (saving = null));
      await saving;
    }
    if (editCount > savedCount) await flushSave();
  }

  async function saveLoop(): Promise<void> {
    while (editCount > savedCount) {
      const taken = editCount;
      if (compose && !content()) {
        savedCount = editCount;
        break;
      }
      const record: Record<string, unknown> = {
        id: state.noteId,
        revision,
        title: state.title,
        body: state.body,
        source: state.source,
        draft: saveAsDraft,
        initial_always_on_top: state.noteId === null && state.alwaysOnTop,
        images: state.images.map((i) => i.id),
      };
      if (compose) record.generation = ports.generation();
      try {
        const reply = await ports.call<{ id: number; revision: number }>('save', record);
        state.noteId = reply.id;
        revision = reply.revision;
      } catch (error) {
        if (state.noteId !== null && state.noteId === removedId) {
          const final = await ports.call<boolean>('deletion-final', { id: state.noteId }).catch(() => false);
          if (final) {
            savedCount = editCount;
            break;
          }
        }
        throw error;
      }
      savedCount = taken;
    }
    state.status = statusSaved;
  }

  /** The one way a save fails: the status says so; the edits stay for the next try. */
  async function persist(): Promise<void> {
    try {
      await flushSave();
    } catch (error) {
      state.status = statusFailed;
      throw error;
    }
  }

  /**
   * Saves pending edits for `trigger`; answers whether it succeeded (a failure
   * is reported). The save button and Ctrl+Enter also give up the focus.
   */
  async function save(trigger: SaveTrigger): Promise<boolean> {
    const explicit = trigger === 'button' || trigger === 'ctrl-enter' || trigger === 'ctrl-s';
    if (explicit) {
      if (savingNow || state.closing || !state.loaded) return false;
      savingNow = true;
    }
    try {
      if (explicit) await staging;
      const before = editCount;
      const focused = ports.focused();
      await persist();
      const giveUpFocus = trigger === 'button' || trigger === 'ctrl-enter';
      if (giveUpFocus && editCount === before && !state.closing && ports.focused() === focused) {
        state.showSave = false;
        ports.blur();
      }
      return true;
    } catch (error) {
      ports.report(error);
      return false;
    } finally {
      if (explicit) savingNow = false;
    }
  }

  // --- images

  /** Stages each pasted image on its own; each failure is reported, the others still staged. */
  function pasteImages(files: Blob[]): Promise<void> {
    if (files.length === 0 || !state.loaded || state.closing || (!compose && state.isDraft)) return staging;
    const forLoad = loadNumber;
    staging = staging.then(async () => {
      await stageEach(
        files,
        async (staged) => {
          if (loadNumber === forLoad && alive) {
            state.images = [...state.images, staged];
            markChanged();
          } else {
            await ports.call('unstage', { image: staged.id });
          }
        },
        ports.stage,
        ports.report,
      );
      if (compose) ports.imagesStaged();
    });
    return staging;
  }

  async function removeImage(image: Attachment): Promise<void> {
    if (!compose && state.isDraft) return;
    state.images = state.images.filter((i) => i.id !== image.id);
    markChanged();
    if (!compose && !(await save('remove-image'))) return;
    await ports.call('unstage', { image: image.id }).catch(ports.report);
  }

  /** An image the compose queue sends to the open compose. */
  function appendImage(image: Attachment): void {
    state.images = [...state.images, image];
    markChanged();
  }

  // --- closing

  async function close(reason: CloseReason): Promise<void> {
    if (reason === 'selection') selectionClose = true;
    if (reason === 'shutdown' || (!sticky && (reason === 'removed' || (!compose && reason === 'close')))) sticky = reason;
    if (state.closing || (!compose && viewId === null)) return;
    if (!state.loaded || (compose && !state.composeOpen)) {
      pendingClose = sticky ?? reason;
      return;
    }
    if (compose) return closeCompose(reason);
    const stickyBefore = sticky;
    state.closing = true;
    try {
      await staging;
      await persist();
      if (reason === 'desktop' && !sticky && !selectionClose) {
        await ports.call('park');
        state.showSave = false;
        state.parked = true;
        ports.blur();
        state.closing = false;
      } else {
        await drop(selectionClose && !sticky);
      }
      await afterwards(stickyBefore);
    } catch (error) {
      closeFailed(error);
    }
  }

  /** Sends "drop"; when the core keeps the window, it stays usable. */
  async function drop(selection: boolean): Promise<void> {
    const carried = sticky;
    const args = selection ? { selection: true, expectedId: viewId } : { expectedId: viewId };
    const dropped = await ports.call<boolean>('drop', args);
    if (dropped !== false) return;
    state.closing = false;
    selectionClose = false;
    if (sticky === carried) {
      // A plain close is over, and so is a quit: the window stays, so the
      // program must not wait for it. A removal stays wanted.
      if (sticky === 'shutdown') await ports.call('cancel-quit').catch(ports.report);
      if (sticky === 'close' || sticky === 'shutdown') sticky = null;
    }
    // A note removed meanwhile must not stay on screen, whatever closed first.
    if (removedId !== null && removedId === state.noteId && sticky !== 'shutdown') sticky = 'removed';
    if (!sticky) {
      readySent = false;
      markReady();
    }
  }

  /** Carries out closes that arrived while a park or a drop was under way. */
  async function afterwards(before: CloseReason | null): Promise<void> {
    while (!state.closing) {
      if (selectionClose && !sticky) return close('selection');
      if (!sticky || sticky === before) return;
      before = sticky;
      state.closing = true;
      await persist();
      await drop(false);
    }
  }

  function closeFailed(error: unknown): void {
    state.closing = false;
    composeClosing = false;
    if (sticky === 'shutdown') ports.call('cancel-quit').catch(ports.report);
    sticky = null;
    ports.report(error);
  }

  async function closeCompose(reason: CloseReason): Promise<void> {
    if (composeClosing) return;
    composeClosing = true;
    const draftBefore = saveAsDraft;
    try {
      await ports.composeSettled();
      state.closing = true;
      await Promise.all([staging, ports.layerIdle()]);
      await ports.stopDictation(reason === 'discard');
      const choose = () =>
        composeClose(reason, {
          hasContent: content(),
          noteId: state.noteId,
          sticky: sticky !== reason ? sticky : reason === 'shutdown' ? 'shutdown' : null,
          removed: removedId !== null && removedId === state.noteId,
          saveAsDraft,
        });
      const { draft } = choose();
      if (draft !== null && draft !== saveAsDraft) {
        saveAsDraft = draft;
        editCount += 1;
      }
      await persist();
      // What the close ends with is chosen after the save: a shutdown or a
      // removal may have arrived meanwhile.
      const choice = choose();
      if (choice.op === 'change') {
        await ports.call('change', { id: state.noteId, kind: 'delete', message: choice.message, generation: ports.generation() });
      } else {
        const args: Record<string, unknown> = { generation: ports.generation() };
        if (choice.notice) args.notice = choice.notice;
        await ports.call('compose-dismiss', args);
      }
    } catch (error) {
      // The compose stays open, so what it holds is a draft again; when the
      // closing save already stored it as a note, the next save puts that back.
      if (saveAsDraft !== draftBefore) {
        const stored = savedCount === editCount;
        saveAsDraft = draftBefore;
        if (stored) editCount += 1;
      }
      closeFailed(error);
    }
  }

  /** The "removed" event: closes when it names this note. */
  async function removed(id: number): Promise<void> {
    if (state.noteId === null && saving) await saving.catch(() => {});
    if (id === state.noteId || (!state.loaded && id === viewId)) {
      removedId = id;
      await close('removed');
    }
  }

  /** Runs a close asked for before the compose was open; true when one ran. */
  function runPendingClose(): boolean {
    if (!pendingClose) return false;
    const reason = pendingClose;
    pendingClose = null;
    void close(reason);
    return true;
  }

  async function start(view: ComposeRequest): Promise<void> {
    try {
      await load(view);
      markReady();
    } catch (error) {
      if (compose || viewId === null) ports.report(error);
      else {
        if (!sticky) ports.call('notice', { message: errorText(error) }).catch(ports.report);
        await ports.call('drop', { expectedId: viewId }).catch(ports.report);
      }
    }
  }

  return {
    load,
    start,
    edit,
    markChanged,
    save,
    flushSave: persist,
    pasteImages,
    removeImage,
    appendImage,
    close,
    removed,
    runPendingClose,
    /** A running save, waited for by layer toggles. */
    saving: () => saving,
    composeClosing: () => composeClosing,
    restoreHeight: () => restoreHeight,
    setRestoreHeight: (height: number) => (restoreHeight = height),
    stagingIdle: () => staging,
    stop(): void {
      alive = false;
      stopAutosave();
    },
    alive: () => alive,
  };
}

export type EditorSession = ReturnType<typeof createEditorSession>;
