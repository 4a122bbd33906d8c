import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import WindowRoot from '../src/WindowRoot.svelte';
import en from '../src/catalogues/en.json';
import { actionOp, changeMessage, chatTitle, contentKind, nextFocus, shareNotice, shareRows, type NoteMenuInfo } from '../src/views/menu/menu';
import type { ViewRecord } from '../src/lib/root';
import { FakeCore, contextReply, holdFrames, settle } from './fakeCore';

const info = (extra: Partial<NoteMenuInfo> = {}): NoteMenuInfo => ({
  id: 5,
  draft: false,
  archived: false,
  always_on_top: false,
  opacity: null,
  has_text: true,
  has_images: false,
  ...extra,
});

const menuView = (extra: object = {}) => ({
  kind: 'menu',
  id: 5,
  mode: 'options',
  owner: 'reader-1',
  popup_generation: 3,
  requested_at: 1,
  ...extra,
});

function openMenu(view: ViewRecord, note: Partial<NoteMenuInfo> = {}): FakeCore {
  const core = new FakeCore('menu')
    .on('context', () => contextReply(view))
    .on('menu-note', () => info(note));
  render(WindowRoot);
  return core;
}

const button = (name: string | RegExp) => screen.findByRole('button', { name });

afterEach(() => {
  cleanup();
  delete window.__VELMORA_INTERNALS__;
  document.body.innerHTML = '';
});

describe('menu rules', () => {
  it.each([
    ['open', info(), 'open', { kind: 'note', id: 5, pinned: false }],
    ['window', info({ draft: true }), 'open', { kind: 'compose', id: 5, pinned: true }],
    ['archive', info(), 'change', { id: 5, kind: 'archive', message: 'Notiz archiviert' }],
    ['archive', info({ archived: true }), 'change', { id: 5, kind: 'archive', message: 'Zurück auf der Pinwand' }],
    ['delete', info(), 'change', { id: 5, kind: 'delete', message: 'Notiz gelöscht' }],
    ['reset', info(), 'reset', {}],
    ['park-window', info(), 'park-window', { popupGeneration: 3 }],
    ['remove-window', info(), 'remove-window', { popupGeneration: 3 }],
    ['qr', info(), 'follow', { kind: 'preview', id: 5, mode: 'qr' }],
    ['pdf', info(), 'share', { id: 5, action: 'pdf' }],
  ])('%s sends its op', (action, note, op, args) => {
    expect(actionOp(action, note, 3)).toEqual({ op, args });
  });

  it.each([
    ['clip', null, 'In die Zwischenablage kopiert'],
    ['chatgpt', 'draft', 'Chatentwurf geöffnet.'],
    ['claude', 'clipboard', 'Kopiert. Im Chat mit Strg+V einfügen.'],
    ['txt', null, 'Datei gespeichert'],
    ['docx', false, null],
    ['mail', null, null],
    ['whatsapp', null, null],
    // A mail too long for a link: the text waits on the clipboard for the mail, not for a chat.
    ['mail', 'clipboard', 'In die Zwischenablage kopiert'],
    ['whatsapp', 'clipboard', 'Kopiert. Im Chat mit Strg+V einfügen.'],
  ])('share %s answered %j tells %j', (action, reply, notice) => {
    expect(shareNotice(action, reply)).toBe(notice);
  });

  it.each([
    [{ has_text: true, has_images: true }, 'Notiztext'],
    [{ has_text: false, has_images: true }, 'Bilder'],
    [{ has_text: false, has_images: false }, null],
  ])('content kind of %j is %j', (flags, kind) => {
    expect(contentKind(flags)).toBe(kind);
  });

  it.each([
    [5, -1, 1, 0],
    [5, -1, -1, 4],
    [5, 4, 1, 0],
    [5, 0, -1, 4],
    [0, -1, 1, -1],
  ])('focus among %i from %i by %i goes to %i', (count, current, step, next) => {
    expect(nextFocus(count, current, step as 1 | -1)).toBe(next);
  });

  it('shows only catalogue texts', () => {
    const texts = [
      ...shareRows.map((r) => r.label).filter((l) => l !== 'WhatsApp Web'),
      chatTitle.images,
      chatTitle.text,
      changeMessage('archive', false),
      changeMessage('archive', true),
      changeMessage('delete', false),
      ...['clip', 'chatgpt', 'txt'].map((a) => shareNotice(a, 'draft')),
      shareNotice('claude', null),
    ];
    for (const text of texts) expect(Object.hasOwn(en, text!), text!).toBe(true);
  });
});

describe('options menu', () => {
  it('runs every op on one chain, also across a remount', async () => {
    const core = openMenu(menuView());
    core.hold('menu-note');
    await waitFor(() => expect(core.ops('menu-note').length).toBe(1));
    // The core gives the window the next popup: a fresh menu mounts.
    core.emit('context', menuView({ popup_generation: 4, id: 6 }));
    await settle();
    await settle();
    expect(core.ops('menu-note').length).toBe(1);
    core.release('menu-note');
    await waitFor(() => expect(core.ops('menu-note').map((c) => c.args.id)).toEqual([5, 6]));
  });

  it('previews the opacity at most once per frame and commits the last value on close', async () => {
    const core = openMenu(menuView());
    const slider = await screen.findByRole('slider');
    await waitFor(() => expect((slider as HTMLButtonElement).disabled).toBe(false));
    const frames = holdFrames();
    try {
      for (const v of [40, 45, 50, 55, 60]) await fireEvent.input(slider, { target: { value: String(v) } });
      await settle();
      expect(core.ops('opacity')).toEqual([]);
      frames.flush();
      await waitFor(() => expect(core.ops('opacity').length).toBe(1));
      await settle();
      expect(core.ops('opacity').map((c) => c.args)).toEqual([{ id: 5, value: 60, preview: true }]);
      expect(screen.getByText('60 %')).toBeTruthy();
      await fireEvent.input(slider, { target: { value: '70' } });
      await fireEvent.keyDown(window, { key: 'Escape' });
      await waitFor(() => expect(core.ops('drop').length).toBe(1));
    } finally {
      frames.restore();
    }
    expect(core.ops('opacity').at(-1)!.args).toEqual({ id: 5, value: 70, preview: false });
    expect(core.ops('drop')[0].args).toEqual({ popupGeneration: 3 });
    expect(core.calls.findIndex((c) => c.op === 'drop')).toBeGreaterThan(core.calls.findIndex((c) => c.args.value === 70));
  });

  it('resets to the global opacity with a commit of null', async () => {
    const core = openMenu(menuView(), { opacity: 70 });
    const reset = await button('↺');
    await waitFor(() => expect((reset as HTMLButtonElement).disabled).toBe(false));
    await fireEvent.click(reset);
    await waitFor(() => expect(core.ops('opacity').map((c) => c.args)).toEqual([{ id: 5, value: null, preview: false }]));
    expect(screen.getByText(/Global · 50 %/)).toBeTruthy();
    expect((reset as HTMLButtonElement).disabled).toBe(true);
  });

  it('turns "Teilen" into the share menu without closing', async () => {
    const core = openMenu(menuView());
    await fireEvent.click(await button(/Teilen/));
    await waitFor(() => expect(core.ops('follow').map((c) => c.args)).toEqual([{ kind: 'menu', id: 5, mode: 'share' }]));
    await settle();
    expect(core.ops('drop')).toEqual([]);
  });

  it('rolls a failed always-on-top change back to what the core says', async () => {
    const core = openMenu(menuView());
    core.on('menu-note', () => info({ always_on_top: false }));
    core.on('note-foreground', () => {
      throw new Error('Notiz nicht verfügbar.');
    });
    const toggle = await screen.findByRole('switch');
    await waitFor(() => expect((toggle as HTMLButtonElement).disabled).toBe(false));
    await fireEvent.click(toggle);
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    await waitFor(() => expect(core.ops('menu-note').length).toBe(2));
    await waitFor(() => expect(toggle.getAttribute('aria-checked')).toBe('false'));
    expect(screen.getByRole('alert').textContent).toContain('Notiz nicht verfügbar.');
  });

  it.each([
    ['toast', 0],
    ['menu', 0],
    ['reader-1', 1],
    ['panel', 1],
  ])('a press in %s closes it %i times', async (target, drops) => {
    const core = openMenu(menuView());
    await button(/Löschen/);
    core.emit('outside', { target, at: 10 });
    await settle();
    await settle();
    await waitFor(() => expect(core.ops('drop').length).toBe(drops));
  });

  it.each([
    [null, 1],
    [3, 1],
    [2, 0],
  ])('"close-editor" %j closes it %i times', async (payload, drops) => {
    const core = openMenu(menuView());
    await button(/Löschen/);
    core.emit('close-editor', payload);
    await settle();
    await settle();
    await waitFor(() => expect(core.ops('drop').length).toBe(drops));
  });

  it('keeps the menu open after a failed action and after a failed close', async () => {
    const core = openMenu(menuView());
    core.on('change', () => {
      throw 'Notiz nicht verfügbar.';
    });
    await fireEvent.click(await button(/Archivieren/));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toContain('Notiz nicht verfügbar.'));
    expect(core.ops('drop')).toEqual([]);
    let refuse = true;
    core.on('drop', () => {
      if (refuse) throw 'Menü geschlossen.';
      return true;
    });
    await fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(core.ops('drop').length).toBe(1));
    refuse = false;
    await settle();
    await fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(core.ops('drop').length).toBe(2));
  });

  it('does nothing for an action that waited until the popup was replaced', async () => {
    const core = openMenu(menuView());
    await button(/Löschen/);
    core.hold('menu-note');
    core.emit('context', menuView({ popup_generation: 4 }));
    await fireEvent.click(await button(/Löschen/));
    await settle();
    core.release('menu-note');
    await settle();
    await settle();
    expect(core.ops('change')).toEqual([]);
  });

  it('offers open and a new window from the panel, and the window entries from a note window', async () => {
    openMenu(menuView({ owner: 'panel' }));
    await button(/Öffnen/);
    expect(screen.getByRole('button', { name: /In neuem Fenster/ })).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Zurück zum Desktop/ })).toBeNull();
    cleanup();
    openMenu(menuView(), { always_on_top: true, archived: true });
    await button(/Auf die Pinwand/);
    await waitFor(() => expect((screen.getByRole('button', { name: /Zurück zum Desktop/ }) as HTMLButtonElement).disabled).toBe(true));
    expect(screen.queryByRole('button', { name: /Öffnen/ })).toBeNull();
  });

  it('moves the focus with the arrow keys, wrapping around', async () => {
    openMenu(menuView());
    const first = await button('↺');
    await fireEvent.keyDown(window, { key: 'ArrowUp' });
    expect(document.activeElement?.textContent).toContain('Löschen');
    await fireEvent.keyDown(window, { key: 'ArrowDown' });
    expect(document.activeElement).not.toBe(first);
    expect(document.activeElement?.getAttribute('type')).toBe('range');
  });
});

describe('share menu', () => {
  it.each([
    [{ has_text: false, has_images: false }, true, ''],
    [{ has_text: false, has_images: true }, false, 'Bilder'],
    [{ has_text: true, has_images: true }, false, 'Notiztext'],
  ])('chat rows for %j: disabled %s, hint %j', async (flags, disabled, hint) => {
    const core = openMenu(menuView({ mode: 'share' }), flags);
    await waitFor(() => expect(core.ops('menu-note')[0]?.args).toEqual({ id: 5, share: true }));
    await settle();
    for (const name of [/ChatGPT/, /Claude/]) {
      const row = screen.getByRole('button', { name });
      expect(row.hasAttribute('disabled')).toBe(disabled);
      expect(row.querySelector('.menu-hint')?.textContent ?? '').toBe(hint);
    }
    expect([...document.querySelectorAll('.menu-label, .format-btn')].map((b) => b.textContent)).toEqual([
      'In Zwischenablage kopieren',
      'WhatsApp Web',
      'Per E-Mail senden',
      'In ChatGPT öffnen',
      'In Claude öffnen',
      'Aufs Handy (QR-Code)',
      'Drucken',
      'Teilen über Linux …',
      'TXT',
      'MD',
      'PDF',
      'DOCX',
    ]);
  });

  it.each([
    ['PDF', false, []],
    ['TXT', null, ['Datei gespeichert']],
  ])('export %s answered %j tells %j and closes', async (name, reply, notices) => {
    const core = openMenu(menuView({ mode: 'share' }));
    core.on('share', () => reply);
    await fireEvent.click(await button(name));
    await waitFor(() => expect(core.ops('drop').length).toBe(1));
    expect(core.ops('share')[0].args).toEqual({ id: 5, action: name.toLowerCase() });
    expect(core.ops('notice').map((c) => c.args.message)).toEqual(notices);
  });

  it('copies with Ctrl+C and prints with Ctrl+P', async () => {
    const core = openMenu(menuView({ mode: 'share' }));
    await button(/Drucken/);
    await waitFor(() => expect(core.ops('menu-note').length).toBe(1));
    await fireEvent.keyDown(window, { key: 'c', ctrlKey: true });
    await waitFor(() => expect(core.ops('drop').length).toBe(1));
    expect(core.ops('share').map((c) => c.args.action)).toEqual(['clip']);
    expect(core.ops('notice').map((c) => c.args.message)).toEqual(['In die Zwischenablage kopiert']);
  });
});
