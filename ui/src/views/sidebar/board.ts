// The sidebar's list without its markup: the filter asked for (search text
// and segment), the rows and counts shown for it, paging, and the reloads
// that changed notes ask for. Every list request takes a number; a reply that
// a newer request overtook is dropped, so the list always ends on the newest.
//
// The view passes in its reactive state record and the ports that reach the
// core and the page; tests pass a plain record and fakes.
import type { BoardReply, NoteListItem } from '../../lib/context';
import { timing } from '../../lib/timing';
import { listWindow, pagingMargin } from './list';

/** What the view shows; reactive in the view, plain in tests. */
export interface BoardState {
  archived: boolean;
  query: string;
  rows: NoteListItem[];
  counts: [number, number];
  hasMore: boolean;
  /** The filter the shown rows belong to; undefined before the first list. */
  shownQuery: string | undefined;
  shownArchived: boolean | undefined;
  loading: boolean;
}

export function initialBoard(): BoardState {
  return {
    archived: false,
    query: '',
    rows: [],
    counts: [0, 0],
    hasMore: false,
    shownQuery: undefined,
    shownArchived: undefined,
    loading: false,
  };
}

/** The rows on screen are not yet those of the filter asked for. */
export const filterPending = (s: BoardState) => s.query !== s.shownQuery || s.archived !== s.shownArchived;

/** What the board needs of the page and the core. */
export interface BoardPorts<Place> {
  call<T = unknown>(op: string, args?: object | null): Promise<T>;
  report(error: unknown): void;
  /** Waits one render. */
  render(): Promise<void>;
  /** Before a reload of the shown filter replaces the rows: where the reader stands. */
  capture(): Place;
  /**
   * After the new rows rendered: `top` when the filter changed; `place` is
   * what `capture` took before a reload, null after paging or a new filter.
   */
  placed(top: boolean, place: Place | null): void;
}

export function createBoard<Place>(state: BoardState, ports: BoardPorts<Place>) {
  let shownRevision = -1;
  let requestedRevision = -1;
  let requestNumber = 0;
  let reloadTimer: ReturnType<typeof setTimeout> | undefined;
  let alive = true;

  /** Loads the list for the filter asked for; `append` asks for the next page. */
  async function load(append: boolean): Promise<void> {
    const number = ++requestNumber;
    const wantQuery = state.query;
    const wantArchived = state.archived;
    const same = wantQuery === state.shownQuery && wantArchived === state.shownArchived;
    const { offset, limit } = listWindow(append, same, state.rows.length);
    state.loading = true;
    try {
      const reply = await ports.call<BoardReply>('list', { query: wantQuery, archived: wantArchived, offset, limit });
      if (number !== requestNumber || !alive) return;
      if (append && reply.revision !== shownRevision) {
        // The list changed under the loaded pages.
        await load(false);
        return;
      }
      const place = !append && same ? ports.capture() : null;
      shownRevision = reply.revision;
      state.shownQuery = wantQuery;
      state.shownArchived = wantArchived;
      if (append) {
        const known = new Set(state.rows.map((r) => r.id));
        state.rows = [...state.rows, ...reply.rows.filter((r) => !known.has(r.id))];
      } else {
        state.rows = reply.rows;
      }
      state.counts = reply.counts;
      state.hasMore = reply.hasMore;
      await ports.render();
      if (number !== requestNumber || !alive) return;
      ports.placed(!same, place);
    } catch (error) {
      // The same revision may be asked for again.
      if (number === requestNumber) requestedRevision = shownRevision;
      throw error;
    } finally {
      if (number === requestNumber) state.loading = false;
    }
  }

  function reload(): void {
    load(false).catch(ports.report);
  }

  /** Reloads after a quiet spell; a request under way is overtaken at once. */
  function scheduleReload(): void {
    requestNumber += 1;
    state.loading = true;
    clearTimeout(reloadTimer);
    reloadTimer = setTimeout(reload, timing.listReloadDebounce);
  }

  /** The "notes-changed" event: reloads once per revision newer than the shown or asked one. */
  function notesChanged(revision: unknown): void {
    const r = Number(revision);
    if (!(r > shownRevision && r > requestedRevision)) return;
    requestedRevision = r;
    scheduleReload();
  }

  /** Switches the segment; false when it is already shown. */
  function showArchive(value: boolean): boolean {
    if (state.archived === value) return false;
    clearTimeout(reloadTimer);
    state.archived = value;
    reload();
    return true;
  }

  function clearQuery(): void {
    state.query = '';
    clearTimeout(reloadTimer);
    reload();
  }

  /** The list scrolled with `remaining` pixels below the visible part. */
  function scrolled(remaining: number): void {
    if (!state.hasMore || state.loading) return;
    if (remaining < pagingMargin) load(true).catch(ports.report);
  }

  /** Shows the board that came with the page's context. */
  function preload(board: BoardReply): void {
    state.rows = board.rows;
    state.counts = board.counts;
    state.hasMore = board.hasMore;
    state.shownQuery = '';
    state.shownArchived = false;
    shownRevision = board.revision;
  }

  return {
    reload,
    scheduleReload,
    notesChanged,
    showArchive,
    clearQuery,
    scrolled,
    nextPage: () => load(true).catch(ports.report),
    preload,
    stop(): void {
      alive = false;
      clearTimeout(reloadTimer);
    },
  };
}

export type Board = ReturnType<typeof createBoard>;
