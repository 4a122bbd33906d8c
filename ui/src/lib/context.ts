// The records a window receives from the core.
import type { ViewRecord } from './root';

export interface Settings {
  language: string;
  locale: string;
  autostart: boolean;
  scale: number;
  opacity: number;
  panel_opacity: number;
}

export interface NoteListItem {
  id: number;
  title: string;
  image_title_at: number | null;
  body: string;
  updated_at: number;
  draft: boolean;
  pinned: boolean;
  voice: boolean;
  thumb: string | null;
  count: number;
}

export interface BoardReply {
  rows: NoteListItem[];
  counts: [number, number];
  hasMore: boolean;
  revision: number;
}

export interface ContextReply {
  view: ViewRecord | null;
  settings: Settings;
  panelPin: boolean;
  active: number | null;
  composeGeneration: number;
  limits: { title: number; body: number };
  board?: BoardReply;
}

/** What a view is mounted with. */
export interface ViewProps {
  ctx: ContextReply;
  appeared: number;
  generation: number;
}
