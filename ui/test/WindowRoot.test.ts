import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/svelte';
import WindowRoot from '../src/WindowRoot.svelte';
import type { Internals } from '../src/shell/page';

function fakeCore(label: string, reply: (command: string, body: unknown) => Promise<string>): string[] {
  const calls: string[] = [];
  const fake: Internals = {
    label,
    invoke: (command, body) => {
      calls.push(`${command} ${JSON.stringify(body)}`);
      return reply(command, body);
    },
    listen: () => () => {},
  };
  window.__VELMORA_INTERNALS__ = fake;
  return calls;
}

afterEach(() => {
  cleanup();
  delete window.__VELMORA_INTERNALS__;
});

describe('WindowRoot', () => {
  it('shows its window label and asks the core for its context', async () => {
    const calls = fakeCore('reader-3', () => Promise.resolve('{}'));
    render(WindowRoot);
    expect(await screen.findByText('reader-3')).toBeTruthy();
    expect(calls).toEqual(['dispatch {"op":"context","args":{}}']);
    expect(screen.queryByRole('alert')).toBeNull();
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
