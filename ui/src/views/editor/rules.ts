// The editor's rules that need no DOM: field limits, autosave timing, the
// display title and the collapse heights.
import { formatDateTime } from '../../lib/dates';
import { translate } from '../../lib/i18n.svelte';
import type { Attachment } from '../../lib/core';
import { timing } from '../../lib/timing';

export type Field = 'title' | 'body';

export const controlMessage = 'Der Text enthält nicht unterstützte Steuerzeichen.';
export const lengthMessage: Record<Field, string> = {
  title: 'Der Titel ist zu lang.',
  body: 'Der Notiztext ist zu lang.',
};

// U+0000-U+0008, U+000B, U+000C, U+000E-U+001F, U+FFFE, U+FFFF; tab, LF and CR are allowed.
const control = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/;

export function hasControl(text: string): boolean {
  return control.test(text);
}

export function codePoints(text: string): number {
  let n = 0;
  for (const _ of text) n += 1;
  return n;
}

/** Null when `value` may replace `current`, else the message that refuses it. */
export function validateField(field: Field, value: string, current: string, limit: number): string | null {
  if (value === current) return null;
  if (hasControl(value)) return controlMessage;
  if (value.length <= limit) return null;
  const allowed = Math.max(limit, codePoints(current) > limit ? codePoints(current) : 0);
  if (codePoints(value) <= allowed) return null;
  return lengthMessage[field];
}

export function normaliseLineEnds(text: string): string {
  return text.replace(/\r\n?/g, '\n');
}

/**
 * Whether an insertion is certainly fine without building the result: the
 * field's length less the selection plus the insert stays within the limit
 * and the insert has no control character.
 */
export function insertFits(length: number, selected: number, inserted: string, limit: number): boolean {
  const text = normaliseLineEnds(inserted);
  return length - selected + text.length <= limit && !hasControl(text);
}

/** Milliseconds until the autosave: 180 after the last edit, at most 850 after the first of a burst. */
export function autosaveDelay(firstEdit: number, now: number): number {
  return Math.min(timing.autosaveQuiet, Math.max(0, firstEdit + timing.autosaveBurst - now));
}

export function displayTitle(title: string, body: string, images: Attachment[], created: number): string {
  const trimmed = title.trim();
  if (trimmed) return trimmed;
  const line = body.slice(0, 28).trimStart().split('\n')[0].trimEnd();
  if (line) return line;
  if (images.length > 0) return `${translate('Screenshot')} ${formatDateTime(created, 'time')}`;
  return translate('Titel');
}

export function hasContent(title: string, body: string, images: Attachment[]): boolean {
  return title.trim() !== '' || body.trim() !== '' || images.length > 0;
}

/** The first line of the first 1024 characters, for the mini view. */
export function firstLine(body: string): string {
  return body.slice(0, 1024).split('\n')[0];
}

export const collapsedHeight = 40;
export const collapseLimit = 48;
export const miniLimit = 150;
export const defaultRestoreHeight = 265;

/** The "height" op of a double-click on a note window's header. */
export function collapseRequest(windowHeight: number, restoreHeight: number): { height: number; restore: number } {
  if (windowHeight > collapseLimit) return { height: collapsedHeight, restore: windowHeight };
  return { height: Math.max(62, restoreHeight), restore: restoreHeight };
}
