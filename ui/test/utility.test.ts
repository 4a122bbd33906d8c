import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import WindowRoot from '../src/WindowRoot.svelte';
import en from '../src/catalogues/en.json';
import { paperHeading, qrImage, qrLines, toastDelay } from '../src/views/utility/utility';
import type { ViewRecord } from '../src/lib/root';
import { FakeCore, contextReply, settings, settle } from './fakeCore';

function openWindow(label: string, view: ViewRecord, settingsExtra: object = {}): FakeCore {
  const core = new FakeCore(label).on('context', () =>
    contextReply(view, { settings: { ...settings(), ...settingsExtra } }),
  );
  render(WindowRoot);
  return core;
}

afterEach(() => {
  cleanup();
  delete window.__VELMORA_INTERNALS__;
  document.body.innerHTML = '';
});

const markup = '<img src=x onerror="window.hacked=1"><b>x</b>';

describe('utility rules', () => {
  it.each([
    [1_000_000 - 3000, 500],
    [1_000_000 - 3460, 50],
    [1_000_000 - 60_000, 50],
    [1_000_000, 3500],
    [1_000_000 + 2000, 5500],
    [undefined, 3500],
    ['1', 3500],
  ])('a toast stamped %j closes after %i ms', (stamp, delay) => {
    expect(toastDelay(stamp, 1_000_000)).toBe(delay);
  });

  it.each([
    ['  Titel ', 'Text', 'Titel'],
    ['', '\n  erste Zeile \nzweite', 'erste Zeile'],
    [' ', ' ', ''],
  ])('the paper of %j / %j is headed %j', (title, body, heading) => {
    expect(paperHeading(title, body)).toBe(heading);
  });

  it('shows only catalogue texts for the QR lines', () => {
    for (const line of Object.values(qrLines)) expect(Object.hasOwn(en, line), line).toBe(true);
  });
});

describe('toast', () => {
  it('closes 3.5 s after the core made it', async () => {
    const core = openWindow('toast', { kind: 'toast', payload: { message: 'Notiz gespeichert', stamp: Date.now() - 3400, undo: null } });
    expect((await screen.findByRole('status')).textContent).toContain('Notiz gespeichert');
    expect(screen.queryByRole('button', { name: 'Rückgängig' })).toBeNull();
    expect(core.ops('drop')).toEqual([]);
    await waitFor(() => expect(core.ops('drop').length).toBe(1));
  });

  it('restarts its time for a new toast in the same window', async () => {
    // The clock stands still between steps, so the first toast cannot run out
    // before the second arrives, however slowly the page mounts.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    try {
      const core = openWindow('toast', { kind: 'toast', payload: { message: 'Notiz gespeichert', stamp: Date.now() - 3300 } });
      await vi.advanceTimersByTimeAsync(0);
      expect(screen.getByRole('status').textContent).toContain('Notiz gespeichert');
      core.emit('context', { kind: 'toast', payload: { message: 'Notiz archiviert', stamp: Date.now(), undo: 't' } });
      await vi.advanceTimersByTimeAsync(400);
      expect(core.ops('drop')).toEqual([]);
      expect(screen.getByRole('status').textContent).toContain('Notiz archiviert');
      expect(screen.getByRole('button', { name: 'Rückgängig' })).toBeTruthy();
      await vi.advanceTimersByTimeAsync(3100);
      expect(core.ops('drop').length).toBe(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('closes after an undo that failed, with the reason in the banner', async () => {
    const core = openWindow('toast', { kind: 'toast', payload: { message: 'Notiz gelöscht', stamp: Date.now(), undo: 'tok' } });
    core.on('undo', () => {
      throw 'Die Frist für Rückgängig ist abgelaufen.';
    });
    await fireEvent.click(await screen.findByRole('button', { name: 'Rückgängig' }));
    await waitFor(() => expect(core.ops('drop').length).toBe(1));
    expect(core.ops('undo')[0].args).toEqual({ token: 'tok' });
    expect(screen.getByRole('alert').textContent).toContain('Die Frist für Rückgängig ist abgelaufen.');
  });

  it('shows markup from the core as text', async () => {
    openWindow('toast', { kind: 'toast', payload: { message: markup, stamp: Date.now() } });
    const status = await screen.findByRole('status');
    expect(status.textContent).toContain(markup);
    expect(status.querySelector('img, b')).toBeNull();
  });

  it('stays on a press elsewhere', async () => {
    const core = openWindow('toast', { kind: 'toast', payload: { message: 'x', stamp: Date.now() } });
    await screen.findByRole('status');
    core.emit('outside', { target: 'panel', at: 5 });
    await settle();
    expect(core.ops('drop')).toEqual([]);
  });
});

describe('settings', () => {
  it('previews the idle opacity while dragging and stores it on release', async () => {
    const core = openWindow('settings', { kind: 'settings' });
    const slider = await screen.findByRole('slider');
    await fireEvent.input(slider, { target: { value: '40' } });
    await new Promise((r) => requestAnimationFrame(r));
    await settle();
    await fireEvent.change(slider, { target: { value: '45' } });
    await waitFor(() => expect(core.ops('setting').length).toBe(1));
    expect(core.ops('preview-opacity').map((c) => c.args)).toEqual([{ value: 40 }]);
    expect(core.ops('setting')[0].args).toEqual({ key: 'opacity', value: 45 });
    // The slider keeps 45 while the setting still says 50, and follows it once it agrees.
    core.emit('settings-changed', { ...settings(), opacity: 50 });
    await settle();
    expect(screen.getByText('45 %')).toBeTruthy();
    core.emit('settings-changed', { ...settings(), opacity: 45 });
    await settle();
    core.emit('settings-changed', { ...settings(), opacity: 80 });
    await waitFor(() => expect(screen.getByText('80 %')).toBeTruthy());
  });

  it('stores the last shown opacity when it closes during a drag', async () => {
    const core = openWindow('settings', { kind: 'settings' });
    const slider = await screen.findByRole('slider');
    await fireEvent.input(slider, { target: { value: '64' } });
    await fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(core.ops('drop').length).toBe(1));
    expect(core.ops('setting').map((c) => c.args)).toEqual([{ key: 'opacity', value: 64 }]);
  });

  it('sends language, autostart and scale, and follows the settings from elsewhere', async () => {
    const core = openWindow('settings', { kind: 'settings' });
    const select = (await screen.findByRole('combobox')) as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(['System', 'English', 'Deutsch', 'Français', 'Italiano']);
    await fireEvent.change(select, { target: { value: 'fr' } });
    await fireEvent.click(screen.getByRole('switch', { name: 'Mit Linux starten' }));
    const scales = screen.getAllByRole('button').filter((b) => b.hasAttribute('aria-pressed'));
    expect(scales.map((b) => b.textContent)).toEqual(['Auto', '90 %', '100 %', '110 %', '125 %', '150 %']);
    await fireEvent.click(scales[4]);
    await waitFor(() => expect(core.ops('setting').length).toBe(3));
    expect(core.ops('setting').map((c) => c.args)).toEqual([
      { key: 'language', value: 'fr' },
      { key: 'autostart', value: 1 },
      { key: 'scale', value: 125 },
    ]);
    expect(scales[0].getAttribute('aria-pressed')).toBe('true');
    core.emit('settings-changed', { ...settings('fr'), language: 'fr', scale: 110, autostart: true });
    await waitFor(() => expect(scales[3].getAttribute('aria-pressed')).toBe('true'));
    expect(scales[0].getAttribute('aria-pressed')).toBe('false');
    expect(screen.getByRole('switch', { name: 'Démarrer avec Linux' }).getAttribute('aria-checked')).toBe('true');
  });
});

describe('about', () => {
  it('opens the web site through the core, not in the page', async () => {
    const core = openWindow('about', { kind: 'about' });
    const link = await screen.findByRole('link');
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    await waitFor(() => expect(core.ops('website').length).toBe(1));
    expect(screen.getByText('Version 1.0.12')).toBeTruthy();
  });
});

describe('previews', () => {
  it('shows the QR code as an image, never as markup in the page', async () => {
    const svg = '<svg xmlns="http://www.w3.org/2000/svg"><script>window.hacked=1</script><rect width="1" height="1"/></svg>';
    const core = openWindow('preview', { kind: 'preview', mode: 'qr', id: 4 });
    core.on('share', () => ({ svg, truncated: true }));
    const img = (await screen.findByRole('img', { name: 'QR-Code für die Notiz' })) as HTMLImageElement;
    expect(img.getAttribute('src')).toBe(qrImage(svg));
    expect(img.getAttribute('src')!.startsWith('data:image/svg+xml;charset=utf-8,%3Csvg')).toBe(true);
    expect(document.querySelector('svg script, rect')).toBeNull();
    expect(core.ops('share')[0].args).toEqual({ id: 4, action: 'qr' });
    expect(screen.getByText(qrLines.truncated)).toBeTruthy();
  });

  it('throws a QR code away that arrives for a replaced view', async () => {
    const core = openWindow('preview', { kind: 'preview', mode: 'qr', id: 4 });
    core.on('share', (args) => ({ svg: `<svg id="n${args.id}"/>`, truncated: false }));
    core.hold('share');
    await waitFor(() => expect(core.ops('share').length).toBe(1));
    core.emit('context', { kind: 'preview', mode: 'qr', id: 9 });
    await waitFor(() => expect(core.ops('share').length).toBe(2));
    core.release('share');
    const img = await screen.findByRole('img', { name: 'QR-Code für die Notiz' });
    await settle();
    expect(decodeURIComponent(img.getAttribute('src')!)).toContain('n9');
  });

  it('prints the paper once rendered and keeps the window while printing', async () => {
    const core = openWindow('preview', { kind: 'preview', mode: 'print', id: 4 });
    core.on('note', () => ({ id: 4, title: markup, body: 'Zeile 1\nZeile 2', images: [{ id: 'abc', width: 1, height: 1 }] }));
    core.hold('print');
    await waitFor(() => expect(core.ops('print').length).toBe(1));
    const paper = document.querySelector('.paper')!;
    expect(paper.querySelector('h1')!.textContent).toBe(markup);
    expect(paper.querySelector('h1 img, h1 b')).toBeNull();
    expect(paper.querySelector('.paper-body')!.textContent).toBe('Zeile 1\nZeile 2');
    expect(paper.querySelector('img')!.getAttribute('src')).toBe('/image/abc.png');
    core.emit('outside', { target: 'panel', at: 5 });
    await fireEvent.keyDown(window, { key: 'Escape' });
    await settle();
    expect(core.ops('drop')).toEqual([]);
    core.release('print');
    await settle();
    core.emit('outside', { target: 'panel', at: 6 });
    await waitFor(() => expect(core.ops('drop').length).toBe(1));
  });

  it.each([
    ['preview', 0],
    ['toast', 0],
    ['reader-1', 1],
  ])('an image preview pressed from %s closes %i times', async (target, drops) => {
    const core = openWindow('preview', { kind: 'preview', mode: 'image', image: 'a b' });
    const img = await screen.findByRole('img', { name: 'Screenshot in Originalgrösse' });
    expect(img.getAttribute('src')).toBe('/image/a%20b.png');
    core.emit('outside', { target, at: 5 });
    await settle();
    await settle();
    await waitFor(() => expect(core.ops('drop').length).toBe(drops));
  });
});
