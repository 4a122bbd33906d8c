// The sidebar's list rules: which rows a request asks for, how open requests
// queue, and which card keeps the reader's place when the list reloads.
import type { NoteListItem } from '../../lib/context';
import { formatDateTime } from '../../lib/dates';
import { translate } from '../../lib/i18n.svelte';

export const pageSize = 64;
/** Paging starts when less than this many pixels remain below the visible part. */
export const pagingMargin = 120;

export function listWindow(append: boolean, sameFilter: boolean, loaded: number): { offset: number; limit: number } {
  if (append) return { offset: loaded, limit: pageSize };
  return { offset: 0, limit: sameFilter ? Math.max(pageSize, loaded) : pageSize };
}

export interface OpenRequest {
  kind: 'note' | 'compose';
  id: number;
  pinned: boolean;
  mode?: 'toggle-pin';
  at?: [number, number];
  requested_at: number;
  hoverSequence: number;
}

export type OpenMode = 'open' | 'toggle-pin' | 'pin';

export function openRequest(row: NoteListItem, mode: OpenMode, at: [number, number] | undefined, sequence: number, now: number): OpenRequest {
  const request: OpenRequest = {
    kind: row.draft ? 'compose' : 'note',
    id: row.id,
    pinned: mode !== 'open',
    requested_at: now,
    hoverSequence: sequence,
  };
  if (mode === 'toggle-pin') request.mode = 'toggle-pin';
  if (at) request.at = at;
  return request;
}

const plainNote = (r: OpenRequest) => r.kind === 'note' && !r.pinned;

/** Queues `request`; a plain note open replaces a plain note open still waiting. */
export function enqueueOpen(queue: OpenRequest[], request: OpenRequest): OpenRequest[] {
  const last = queue.at(-1);
  if (last && plainNote(last) && plainNote(request)) return [...queue.slice(0, -1), request];
  return [...queue, request];
}

export interface Anchor {
  id: number;
  top: number;
}

/** Index of the first of `bottoms` (ascending) that lies below `edge`. */
export function firstBelow(bottoms: number[], edge: number): number {
  let lo = 0;
  let hi = bottoms.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (bottoms[mid] > edge) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** The scroll correction that keeps the anchor that moved least where it stood; 0 when none moved. */
export function anchorShift(anchors: Anchor[], topNow: (id: number) => number | undefined): number {
  let best: number | undefined;
  for (const a of anchors) {
    const now = topNow(a.id);
    if (now === undefined) continue;
    const moved = now - a.top;
    if (best === undefined || Math.abs(moved) < Math.abs(best)) best = moved;
  }
  return best !== undefined && Math.abs(best) >= 1 ? best : 0;
}

export function cardTitle(row: NoteListItem): string {
  if (row.image_title_at != null) return `${translate('Screenshot')} ${formatDateTime(row.image_title_at, 'time')}`;
  return row.title;
}
