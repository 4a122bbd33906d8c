import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import WindowRoot from '../src/WindowRoot.svelte';
import type { Internals } from '../src/shell/page';

type Handler = (payload: unknown) => void;
let listeners = new Map<string, Handler>();

function fakeCore(label: string, reply: (command: string, body: unknown) => Promise<string>): string[] {
  const calls: string[] = [];
  listeners = new Map();
  const fake: Internals = {
    label,
    invoke: (command, body) => {
      calls.push(`${command} ${JSON.stringify(body)}`);
      return reply(command, body);
    },
    listen: (name, handler) => {
      listeners.set(name, handler);
      return () => listeners.delete(name);
    },
  };
  window.__VELMORA_INTERNALS__ = fake;
  return calls;
}

const opOf = (body: unknown) => (body as { op: string }).op;

afterEach(() => {
  cleanup();
  delete window.__VELMORA_INTERNALS__;
});

describe('WindowRoot', () => {
  it('shows its window label and asks the core for its context', async () => {
    const calls = fakeCore('reader-3', () => Promise.resolve('{}'));
    render(WindowRoot);
    expect(await screen.findByText('reader-3')).toBeTruthy();
    expect(calls).toEqual(['dispatch {"op":"context","args":{"preload":false}}']);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['panel', { kind: 'panel' }, '{"op":"context","args":{"preload":true}}', '{"op":"ready","args":{}}'],
    ['about', { kind: 'about' }, '{"op":"context","args":{"preload":false}}', '{"op":"ready","args":{}}'],
    ['reader-2', { kind: 'note', id: 7 }, '{"op":"context","args":{"preload":false}}', '{"op":"ready","args":{"id":7}}'],
    ['reader-4', { kind: 'note', id: null }, '{"op":"context","args":{"preload":false}}', '{"op":"ready","args":{"id":null}}'],
    ['compose', { kind: 'compose' }, '{"op":"context","args":{"preload":false}}', '{"op":"ready","args":{"id":null}}'],
  ])('%s reports ready after its context', async (label, view, context, ready) => {
    const calls = fakeCore(label, (_command, body) =>
      Promise.resolve(opOf(body) === 'context' ? JSON.stringify({ view }) : 'null'),
    );
    render(WindowRoot);
    await waitFor(() => expect(calls.slice(0, 2)).toEqual([`dispatch ${context}`, `dispatch ${ready}`]));
  });

  it('reports no ready without a view', async () => {
    const calls = fakeCore('panel', () => Promise.resolve('{"view":null}'));
    render(WindowRoot);
    await screen.findByText('panel');
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(calls).toEqual(['dispatch {"op":"context","args":{"preload":true}}']);
  });

  it('shows a failed ready in the banner', async () => {
    fakeCore('panel', (_command, body) =>
      opOf(body) === 'context' ? Promise.resolve('{"view":{"kind":"panel"}}') : Promise.reject('Fenstersystem noch nicht bereit.'),
    );
    render(WindowRoot);
    expect((await screen.findByRole('alert')).textContent).toContain('Fenstersystem noch nicht bereit.');
  });

  it.each([
    ['a plain text', 'Unbekannte Aktion.'],
    ['an Error object', new Error('Unbekannte Aktion.')],
  ])('shows a rejection given as %s as plain text', async (_kind, rejection) => {
    fakeCore('panel', () => Promise.reject(rejection));
    render(WindowRoot);
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('Unbekannte Aktion.');
    expect(alert.textContent).not.toContain('Error:');
  });

  it('reports a missing shell connection', async () => {
    render(WindowRoot);
    expect((await screen.findByRole('alert')).textContent).toContain('Die Verbindung zum Programm fehlt.');
  });
});

describe('WindowRoot events', () => {
  it.each([
    ['panel', ['notes-changed', 'opacity-preview'], ['outside', 'shutdown', 'compose-request']],
    ['compose', ['outside', 'shutdown', 'compose-request', 'voice-wave'], ['notes-changed']],
    ['reader-2', ['opacity-preview', 'note-foreground'], ['outside', 'compose-reset']],
    ['note-5', ['removed'], ['outside']],
    ['menu', ['outside', 'context'], ['opacity-preview', 'shutdown']],
    ['toast', ['appeared', 'suspended'], ['outside']],
  ])('%s subscribes to its own events', async (label, some, none) => {
    fakeCore(label, () => Promise.resolve('{}'));
    render(WindowRoot);
    await screen.findByText(label);
    for (const name of some) expect(listeners.has(name), name).toBe(true);
    for (const name of none) expect(listeners.has(name), name).toBe(false);
  });

  it('fires core events as DOM events, but not the opacity preview', async () => {
    fakeCore('panel', () => Promise.resolve('{}'));
    render(WindowRoot);
    await screen.findByText('panel');
    const seen: unknown[] = [];
    const record = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener('velmora-notes-changed', record);
    window.addEventListener('velmora-opacity-preview', record);
    listeners.get('notes-changed')!(4);
    listeners.get('opacity-preview')!(60);
    window.removeEventListener('velmora-notes-changed', record);
    window.removeEventListener('velmora-opacity-preview', record);
    expect(seen).toEqual([4]);
  });

  it('stops listening when unmounted', async () => {
    fakeCore('reader-1', () => Promise.resolve('{}'));
    const { unmount } = render(WindowRoot);
    await screen.findByText('reader-1');
    unmount();
    expect(listeners.size).toBe(0);
  });
});

describe('compose requests', () => {
  // A core whose compose queue holds `queued`; the compose generation is 3.
  function composeCore(queued: object[]): string[] {
    return fakeCore('compose', (_command, body) => {
      const op = opOf(body);
      if (op === 'context') return Promise.resolve('{"view":{"kind":"compose","id":null},"composeGeneration":3}');
      if (op === 'compose-next') return Promise.resolve(JSON.stringify(queued.shift() ?? null));
      return Promise.resolve('null');
    });
  }
  const present = (id: number | null, owner: string, pinned: boolean) =>
    `dispatch ${JSON.stringify({ op: 'compose-present', args: { generation: 3, id, owner, pinned, always_on_top: false, at: null } })}`;
  const next = 'dispatch {"op":"compose-next","args":{"generation":3}}';

  it('are taken after ready, each presented, until the queue is empty', async () => {
    const calls = composeCore([{ kind: 'compose', owner: 'panel' }, { kind: 'compose', id: 9, pinned: true }]);
    render(WindowRoot);
    await waitFor(() =>
      expect(calls.slice(1)).toEqual([
        'dispatch {"op":"ready","args":{"id":null}}',
        next,
        present(null, 'panel', false),
        next,
        present(9, '', true),
        next,
      ]),
    );
  });

  it('are pulled again on a compose request, with a newer generation after a reset', async () => {
    const queued: object[] = [];
    const calls = composeCore(queued);
    render(WindowRoot);
    await waitFor(() => expect(calls.at(-1)).toBe(next));
    queued.push({ kind: 'compose' });
    listeners.get('compose-reset')!(4);
    listeners.get('compose-request')!(null);
    await waitFor(() => expect(calls.at(-1)).toBe('dispatch {"op":"compose-next","args":{"generation":4}}'));
    expect(calls).toContain(
      `dispatch ${JSON.stringify({ op: 'compose-present', args: { generation: 4, id: null, owner: '', pinned: false, always_on_top: false, at: null } })}`,
    );
  });
});
