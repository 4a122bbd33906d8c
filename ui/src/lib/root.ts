// WindowRoot's rules that need no component: which view a label shows, what
// a press is reported as, which key a mounted view is kept under, and which
// "outside" events reach the view.
import { isNoteWindow } from './events';

export type ViewName = 'Sidebar' | 'Editor' | 'Menu' | 'Utility';

export function viewFor(label: string): ViewName {
  if (label === 'panel') return 'Sidebar';
  if (label === 'compose' || isNoteWindow(label)) return 'Editor';
  if (label === 'menu') return 'Menu';
  return 'Utility';
}

/** Windows whose pointer entering or leaving the page is reported with "panel-pointer". */
export function reportsPanelPointer(label: string): boolean {
  return label === 'compose' || label === 'menu' || label === 'preview' || isNoteWindow(label);
}

/** The `target` of op "outside" for a press on `element`. */
export function outsideTarget(pressed: EventTarget | null, label: string): string {
  const element = pressed instanceof Element ? pressed : null;
  if (element?.closest('.btn-new')) return 'compose';
  const card = element?.closest('[data-card]');
  if (card) {
    const onButton = element?.closest('button');
    if (card.classList.contains('draft') && !(onButton && card.contains(onButton))) return 'compose';
    return `card:${card.getAttribute('data-card')}`;
  }
  return label;
}

export interface ViewRecord {
  kind?: string;
  id?: number | null;
  popup_generation?: number;
  requested_at?: number;
  [key: string]: unknown;
}

/** The key a view is mounted under: a new key mounts it afresh. */
export function viewKey(view: ViewRecord | null | undefined, generation: number): unknown {
  if (view?.kind === 'note') return `note:${view.id ?? ''}`;
  if (view?.kind === 'menu') return `menu:${view.popup_generation ?? 0}`;
  return `gen:${generation}`;
}

/** Whether an "outside" event stamped `at` reaches the view. */
export function passesOutside(at: number, appearedTime: number, label: string, view: ViewRecord | null | undefined): boolean {
  if (at < appearedTime) return false;
  if (label === 'menu' && at <= (view?.requested_at ?? 0)) return false;
  return true;
}
