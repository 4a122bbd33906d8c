import { describe, expect, it } from 'vitest';
import { setLocale } from '../src/lib/i18n.svelte';
import {
  anchorShift,
  enqueueOpen,
  firstBelow,
  listWindow,
  openRequest,
  type OpenRequest,
} from '../src/views/sidebar/list';
import {
  autosaveDelay,
  collapseRequest,
  controlMessage,
  displayTitle,
  insertFits,
  validateField,
} from '../src/views/editor/rules';
import { composeAction, composeClose, composeGrowth } from '../src/views/editor/compose';
import type { NoteListItem } from '../src/lib/context';

const row = (id: number, draft = false): NoteListItem => ({
  id,
  title: `n${id}`,
  image_title_at: null,
  body: '',
  updated_at: 0,
  draft,
  pinned: false,
  voice: false,
  thumb: null,
  count: 0,
});

describe('list requests', () => {
  it.each([
    [false, true, 150, { offset: 0, limit: 150 }],
    [false, true, 10, { offset: 0, limit: 64 }],
    [false, false, 150, { offset: 0, limit: 64 }],
    [true, true, 128, { offset: 128, limit: 64 }],
  ])('append %s, same filter %s, %s loaded', (append, same, loaded, expected) => {
    expect(listWindow(append, same, loaded)).toEqual(expected);
  });
});

describe('open queue', () => {
  const req = (id: number, mode: 'open' | 'toggle-pin' | 'pin', draft = false) => openRequest(row(id, draft), mode, undefined, id, 1);
  const ids = (q: OpenRequest[]) => q.map((r) => `${r.kind}:${r.id}${r.pinned ? '+' : ''}`);
  it.each([
    [[req(1, 'open'), req(2, 'open')], ['note:2']],
    [[req(1, 'toggle-pin'), req(2, 'open')], ['note:1+', 'note:2']],
    [[req(1, 'open'), req(2, 'toggle-pin')], ['note:1', 'note:2+']],
    [[req(1, 'open', true), req(2, 'open')], ['compose:1', 'note:2']],
    [[req(1, 'pin'), req(2, 'open'), req(3, 'open')], ['note:1+', 'note:3']],
  ])('queues %#', (requests, expected) => {
    let queue: OpenRequest[] = [];
    for (const r of requests) queue = enqueueOpen(queue, r);
    expect(ids(queue)).toEqual(expected);
  });

  it('builds the request of each mode', () => {
    expect(openRequest(row(4), 'toggle-pin', undefined, 9, 5)).toEqual({
      kind: 'note', id: 4, pinned: true, mode: 'toggle-pin', requested_at: 5, hoverSequence: 9,
    });
    expect(openRequest(row(4, true), 'pin', [10, 20], 9, 5)).toEqual({
      kind: 'compose', id: 4, pinned: true, at: [10, 20], requested_at: 5, hoverSequence: 9,
    });
  });
});

describe('scroll anchors', () => {
  it('finds the first card whose bottom is below the edge', () => {
    expect(firstBelow([10, 20, 30, 40], 25)).toBe(2);
    expect(firstBelow([10, 20, 30], 30)).toBe(3);
    expect(firstBelow([], 0)).toBe(0);
  });
  it.each([
    [[{ id: 1, top: 100 }, { id: 2, top: 160 }], { 1: 180, 2: 240 }, 80],
    [[{ id: 1, top: 100 }, { id: 2, top: 160 }], { 2: 150 }, -10],
    [[{ id: 1, top: 100 }], { 1: 100.5 }, 0],
    [[{ id: 1, top: 100 }], {}, 0],
  ])('keeps the anchor that moved least %#', (anchors, now, shift) => {
    expect(anchorShift(anchors, (id) => (now as Record<number, number>)[id])).toBe(shift);
  });
});

describe('field limits', () => {
  const emoji = '😀';
  it.each([
    ['title', 'a'.repeat(201), '', 'Der Titel ist zu lang.'],
    ['title', 'a'.repeat(200), '', null],
    ['title', emoji.repeat(200), '', null],
    ['title', emoji.repeat(201), '', 'Der Titel ist zu lang.'],
    ['title', 'a'.repeat(249), 'a'.repeat(250), null],
    ['title', 'b'.repeat(250), 'a'.repeat(250), null],
    ['title', 'a'.repeat(251), 'a'.repeat(250), 'Der Titel ist zu lang.'],
    ['body', 'x\u000By', '', controlMessage],
    ['body', 'x\u000Cy', '', controlMessage],
    ['body', 'x\u0000y', '', controlMessage],
    ['body', 'x\u001Fy', '', controlMessage],
    ['body', 'x\uFFFEy', '', controlMessage],
    ['body', 'x\uFFFFy', '', controlMessage],
    ['body', 'a\tb\nc\rd', '', null],
    ['body', 'a'.repeat(100001), '', 'Der Notiztext ist zu lang.'],
    ['body', 'same\u000B', 'same\u000B', null],
  ] as const)('%s of %#', (field, value, current, expected) => {
    expect(validateField(field, value, current, field === 'title' ? 200 : 100000)).toBe(expected);
  });

  it.each([
    [190, 0, 'a\r\nb', 200, true],
    [199, 0, 'a\r\nb', 200, false],
    [199, 5, 'abcd', 200, true],
    [0, 0, 'a\u000Bb', 200, false],
  ])('length %s, selection %s, insert %j within %s: %s', (length, selected, text, limit, fits) => {
    expect(insertFits(length, selected, text, limit)).toBe(fits);
  });
});

describe('autosave', () => {
  it.each([
    [1000, 1000, 180],
    [1000, 1500, 180],
    [1000, 1700, 150],
    [1000, 1900, 0],
  ])('first edit %s, now %s: %s ms', (first, now, delay) => {
    expect(autosaveDelay(first, now)).toBe(delay);
  });

  it('saves one burst of typing every 100 ms 850 ms after its first key', () => {
    let first = 0;
    let due = 0;
    for (let t = 0; t < 2000; t += 100) {
      if (due && t >= due) break;
      if (!due) first = t;
      due = t + autosaveDelay(first, t);
    }
    expect(due).toBe(850);
  });
});

describe('display title and collapse', () => {
  it.each([
    ['  Titel  ', 'body', 0, 'Titel'],
    ['', '   erste Zeile  \nzweite', 0, 'erste Zeile'],
    ['', 'x'.repeat(40), 0, 'x'.repeat(28)],
    ['', '', 1, 'Screenshot 09:05'],
    ['', '', 0, 'Titel'],
  ])('%j / %j', (title, body, images, expected) => {
    setLocale('de');
    const list = Array.from({ length: images }, () => ({ id: 'i', width: 0, height: 0 }));
    expect(displayTitle(title, body, list, new Date('2026-03-10T09:05:00').getTime())).toBe(expected);
  });

  it.each([
    [265, 265, { height: 40, restore: 265 }],
    [300, 100, { height: 40, restore: 300 }],
    [40, 300, { height: 300, restore: 300 }],
    [40, 50, { height: 62, restore: 50 }],
  ])('height %s with restore %s', (height, restore, expected) => {
    expect(collapseRequest(height, restore)).toEqual(expected);
  });
});

describe('compose rules', () => {
  const state = { noteId: 5 as number | null, pinned: false, hasContent: true, isDraft: true };
  it.each([
    [{ image: 'img' }, state, 'append-image'],
    [{ owner: 'panel' }, state, 'fresh'],
    [{ owner: 'panel' }, { ...state, pinned: true }, 'pinned-notice'],
    [{ id: 5, mode: 'toggle-pin' }, state, 'toggle-pin'],
    [{ id: 5 }, state, 'keep'],
    [{}, { ...state, isDraft: false }, 'keep'],
    [{ id: 9 }, { ...state, pinned: true }, 'pinned-notice'],
    [{ id: 9 }, state, 'replace'],
  ])('%j with %j: %s', (request, s, action) => {
    expect(composeAction(request, s)).toBe(action);
  });

  const base = { hasContent: true, noteId: 3 as number | null, sticky: null, removed: false, saveAsDraft: true };
  it.each([
    ['save', base, { draft: false, op: 'compose-dismiss', notice: 'Notiz gespeichert' }],
    ['draft', base, { draft: true, op: 'compose-dismiss', notice: 'Als Entwurf gespeichert' }],
    ['discard', base, { draft: true, op: 'change', message: 'Notiz verworfen' }],
    ['shutdown', { ...base, sticky: 'shutdown' }, { draft: null, op: 'compose-dismiss' }],
    ['save', { ...base, hasContent: false, noteId: null }, { draft: null, op: 'compose-dismiss' }],
    ['draft', { ...base, hasContent: false }, { draft: null, op: 'change', message: 'Leerer Entwurf entfernt' }],
    ['draft', { ...base, removed: true }, { draft: true, op: 'compose-dismiss' }],
  ] as const)('%s with %j', (reason, s, expected) => {
    expect(composeClose(reason, s)).toEqual(expected);
  });

  it.each([
    [130, false, 264, 264, 278],
    [100, true, 264, 264, 312],
    [50, false, 264, 264, null],
    [900, false, 264, 264, 540],
    [900, false, 400, 264, null],
    [900, false, 532, 532, null],
  ])('scroll height %s, images %s, window %s, asked %s', (scroll, images, height, asked, expected) => {
    expect(composeGrowth(scroll, images, height, asked)).toBe(expected);
  });
});
