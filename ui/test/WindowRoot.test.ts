import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import WindowRoot from '../src/WindowRoot.svelte';
import StubView from './StubView.svelte';
import { FakeCore, contextReply, settings, settle } from './fakeCore';
import { mounts } from './stubState';
import { outsideTarget, type ViewRecord } from '../src/lib/root';

const stub = async () => StubView;

function start(label: string, view: ViewRecord | null, extra: object = {}): FakeCore {
  const core = new FakeCore(label).on('context', () => contextReply(view, extra));
  render(WindowRoot, { props: { loadView: stub } });
  return core;
}

afterEach(() => {
  cleanup();
  delete window.__VELMORA_INTERNALS__;
  mounts.length = 0;
  document.body.innerHTML = '';
});

describe('WindowRoot start', () => {
  it.each([
    ['panel', { kind: 'panel' }, { preload: true }, true],
    ['about', { kind: 'about' }, { preload: false }, true],
    ['toast', { kind: 'toast' }, { preload: false }, true],
    ['reader-2', { kind: 'note', id: 7 }, { preload: false }, false],
    ['compose', { kind: 'compose' }, { preload: false }, false],
  ])('%s asks its context and reports ready only when not an editor', async (label, view, args, ready) => {
    const core = start(label, view);
    await screen.findByTestId('stub');
    await settle();
    expect(core.ops('context')[0].args).toEqual(args);
    await waitFor(() => expect(core.ops('ready').length).toBe(ready ? 1 : 0));
  });

  it('mounts nothing and reports no ready without a view', async () => {
    const core = start('panel', null);
    await settle();
    await settle();
    expect(screen.queryByTestId('stub')).toBeNull();
    expect(core.ops('ready')).toEqual([]);
  });

  it('applies a "settings-changed" that arrives while the context is pending', async () => {
    const core = new FakeCore('panel').on('context', () => contextReply({ kind: 'panel' }));
    core.hold('context');
    render(WindowRoot, { props: { loadView: stub } });
    await waitFor(() => expect(core.ops('context').length).toBe(1));
    core.emit('settings-changed', { ...settings('fr'), panel_opacity: 40 });
    core.release('context');
    expect((await screen.findByTestId('stub')).dataset.locale).toBe('fr');
    expect(document.documentElement.lang).toBe('fr');
    expect((document.querySelector('.surface') as HTMLElement).style.getPropertyValue('--idle')).toBe('0.4');
  });

  it('lets an early "context" win over the reply', async () => {
    const core = new FakeCore('reader-1').on('context', () => contextReply({ kind: 'note', id: 1 }));
    core.hold('context');
    render(WindowRoot, { props: { loadView: stub } });
    await waitFor(() => expect(core.ops('context').length).toBe(1));
    core.emit('context', { kind: 'note', id: 5 });
    core.release('context');
    expect((await screen.findByTestId('stub')).dataset.view).toBe('5');
  });

  it.each([
    ['resolves', () => Promise.resolve([])],
    ['fails', () => Promise.reject(new Error('no font'))],
  ])('panel reports ready only after the display font %s', async (_how, settleFont) => {
    let finish!: () => void;
    const gate = new Promise<void>((resolve) => (finish = resolve));
    Object.defineProperty(document, 'fonts', {
      configurable: true,
      value: { load: () => gate.then(settleFont) },
    });
    const core = start('panel', { kind: 'panel' });
    await screen.findByTestId('stub');
    await settle();
    expect(core.ops('ready')).toEqual([]);
    finish();
    await waitFor(() => expect(core.ops('ready').length).toBe(1));
    delete (document as { fonts?: unknown }).fonts;
  });
});

describe('WindowRoot views', () => {
  it('remounts a reader for another note, not for the same one', async () => {
    const core = start('reader-1', { kind: 'note', id: 1 });
    await screen.findByTestId('stub');
    expect(mounts.length).toBe(1);
    core.emit('context', { kind: 'note', id: 1, pinned: true });
    await settle();
    expect(mounts.length).toBe(1);
    core.emit('context', { kind: 'note', id: 2 });
    await waitFor(() => expect(screen.getByTestId('stub').dataset.view).toBe('2'));
    expect(mounts.length).toBe(2);
  });

  it('remounts the compose on a newer generation and clears the banner', async () => {
    const core = start('compose', { kind: 'compose' }, { composeGeneration: 3 });
    await screen.findByTestId('stub');
    window.dispatchEvent(new CustomEvent('velmora-error', { detail: 'Fenster geschlossen.' }));
    await screen.findByRole('alert');
    core.emit('compose-reset', 3);
    await settle();
    expect(mounts.length).toBe(1);
    core.emit('compose-reset', 4);
    await waitFor(() => expect(mounts.length).toBe(2));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByTestId('stub').dataset.generation).toBe('4');
  });

  it('pauses the surface while suspended', async () => {
    const core = start('panel', { kind: 'panel' });
    await screen.findByTestId('stub');
    core.emit('suspended', true);
    await waitFor(() => expect(document.querySelector('.surface.paused')).not.toBeNull());
    core.emit('suspended', false);
    await waitFor(() => expect(document.querySelector('.surface.paused')).toBeNull());
  });
});

describe('WindowRoot events', () => {
  function recorder(name: string): unknown[] {
    const seen: unknown[] = [];
    window.addEventListener(`velmora-${name}`, (e) => seen.push((e as CustomEvent).detail));
    return seen;
  }

  it.each([
    ['panel', ['notes-changed', 'opacity-preview'], ['outside', 'shutdown', 'compose-request']],
    ['compose', ['outside', 'shutdown', 'compose-request', 'voice-wave'], ['notes-changed']],
    ['reader-2', ['opacity-preview', 'note-foreground'], ['outside', 'compose-reset']],
    ['menu', ['outside', 'context'], ['opacity-preview', 'shutdown']],
    ['toast', ['appeared', 'suspended'], ['outside']],
  ])('%s subscribes to its own events', async (label, some, none) => {
    const core = start(label, { kind: 'x' });
    await screen.findByTestId('stub');
    for (const name of some) expect(core.listeners.get(name)?.size, name).toBe(1);
    for (const name of none) expect(core.listeners.has(name), name).toBe(false);
  });

  it('re-fires events, writes the opacity preview into the context without an event', async () => {
    const core = start('panel', { kind: 'panel' });
    await screen.findByTestId('stub');
    const changed = recorder('notes-changed');
    const preview = recorder('opacity-preview');
    core.emit('notes-changed', 4);
    core.emit('opacity-preview', 60);
    expect(changed).toEqual([4]);
    expect(preview).toEqual([]);
    await waitFor(() => expect(screen.getByTestId('stub').dataset.opacity).toBe('60'));
  });

  it('drops "outside" stamped before the window appeared', async () => {
    const core = start('settings', { kind: 'settings' });
    await screen.findByTestId('stub');
    const seen = recorder('outside');
    core.emit('appeared', 1000);
    core.emit('outside', { at: 999, target: 'panel' });
    core.emit('outside', { at: 1000, target: 'desktop' });
    expect(seen).toEqual(['desktop']);
  });

  it('in the menu drops "outside" at or before the request', async () => {
    const core = start('menu', { kind: 'menu', requested_at: 500, popup_generation: 1 });
    await screen.findByTestId('stub');
    const seen = recorder('outside');
    core.emit('outside', { at: 500, target: 'panel' });
    core.emit('outside', { at: 501, target: 'application' });
    expect(seen).toEqual(['application']);
  });

  it('ends the subscriptions when unmounted', async () => {
    const core = new FakeCore('reader-1').on('context', () => contextReply({ kind: 'note', id: 1 }));
    const { unmount } = render(WindowRoot, { props: { loadView: stub } });
    await screen.findByTestId('stub');
    unmount();
    for (const set of core.listeners.values()) expect(set.size).toBe(0);
  });
});

describe('WindowRoot presses, keys and the banner', () => {
  it.each([
    ['<button class="btn-new"><span id="t"></span></button>', 'compose'],
    ['<div data-card="7" class="card draft"><p id="t"></p></div>', 'compose'],
    ['<div data-card="7" class="card draft"><button><span id="t"></span></button></div>', 'card:7'],
    ['<div data-card="8" class="card"><p id="t"></p></div>', 'card:8'],
    ['<p id="t"></p>', 'panel'],
  ])('a press on %s sends target %s', (html, target) => {
    document.body.innerHTML = html;
    expect(outsideTarget(document.getElementById('t'), 'panel')).toBe(target);
  });

  it('sends "outside" with whole epoch milliseconds on every press', async () => {
    const core = start('settings', { kind: 'settings' });
    await screen.findByTestId('stub');
    document.body.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }));
    await waitFor(() => expect(core.ops('outside').length).toBe(1));
    const { target, at } = core.ops('outside')[0].args as { target: string; at: number };
    expect(target).toBe('settings');
    expect(Number.isInteger(at)).toBe(true);
  });

  it('zoom keys send the next scale', async () => {
    const core = start('panel', { kind: 'panel' });
    await screen.findByTestId('stub');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: '+', ctrlKey: true }));
    await waitFor(() => expect(core.ops('setting')[0]?.args).toEqual({ key: 'scale', value: 110 }));
  });

  it.each([
    ['a plain text', 'Unbekannte Aktion.'],
    ['an Error object', new Error('Unbekannte Aktion.')],
  ])('shows a rejection given as %s as plain, translated text; × clears it', async (_kind, rejection) => {
    const core = start('panel', { kind: 'panel' }, { settings: settings('en') });
    await screen.findByTestId('stub');
    window.dispatchEvent(new PromiseRejectionEventShim(rejection));
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('Unknown action.');
    expect(alert.textContent).not.toContain('Error');
    expect(alert.querySelector('img, b, script')).toBeNull();
    (alert.querySelector('button') as HTMLButtonElement).click();
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    expect(core.ops('ready').length).toBe(1);
  });

  it('shows markup in an error as text', async () => {
    start('panel', { kind: 'panel' });
    await screen.findByTestId('stub');
    window.dispatchEvent(new CustomEvent('velmora-error', { detail: '<img src=x onerror=alert(1)><b>x</b>' }));
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('<img src=x onerror=alert(1)><b>x</b>');
    expect(alert.querySelector('img, b')).toBeNull();
  });

  it('reports a missing shell connection', async () => {
    render(WindowRoot, { props: { loadView: stub } });
    expect((await screen.findByRole('alert')).textContent).toContain('Die Verbindung zum Programm fehlt.');
  });
});

// jsdom has no PromiseRejectionEvent constructor.
class PromiseRejectionEventShim extends Event {
  reason: unknown;
  promise = Promise.resolve();
  constructor(reason: unknown) {
    super('unhandledrejection', { cancelable: true });
    this.reason = reason;
  }
}
