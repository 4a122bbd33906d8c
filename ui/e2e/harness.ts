// Runs the built pages in Debian's Chromium against the real core: the test
// host's bridge serves the program's own asset table (with its policy) and
// relays the page commands and events; each window label is one page.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

const root = resolve(import.meta.dirname, '..', '..');
const hostPath =
  process.env.VELMORA_TEST_HOST ?? join(process.env.VELMORA_BUILD_DIR ?? join(root, 'build', 'default'), 'tests/host/tool/velmora_test_host');

export const chromiumFlags = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-sync',
  // Every page is a window of its own: none may be slowed as a background tab.
  '--disable-background-timer-throttling',
  '--disable-renderer-backgrounding',
  '--disable-backgrounding-occluded-windows',
];

/** Where screenshots for a human look go. */
export const artifacts = join(process.env.VELMORA_BUILD_DIR ?? join(root, 'build', 'default'), 'e2e-artifacts');

// The page side of the bridge, installed before any page script: the same
// page interface the program's shell injects, over fetch and a WebSocket.
function bridgeClient({ label }: { label: string }): void {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const query = `label=${encodeURIComponent(label)}`;
  const socket = new WebSocket(`ws://${location.host}/__events?${query}`);
  const open = new Promise((resolve) => socket.addEventListener('open', resolve, { once: true }));
  socket.addEventListener('message', (m) => {
    const { name, payload } = JSON.parse(String(m.data));
    for (const fn of [...(listeners.get(name) ?? [])]) fn(payload);
  });
  const violations: string[] = [];
  document.addEventListener('securitypolicyviolation', (e) => violations.push(`${e.violatedDirective} ${e.blockedURI}`));
  async function invoke(command: string, body: unknown): Promise<string> {
    await open;
    const raw = body instanceof ArrayBuffer || ArrayBuffer.isView(body) || body instanceof Blob;
    const response = await fetch(`/__ipc/${encodeURIComponent(command)}?${query}`, {
      method: 'POST',
      headers: { 'content-type': raw ? 'application/octet-stream' : 'application/json' },
      body: raw ? (body as BodyInit) : JSON.stringify(body ?? null),
    });
    const text = await response.text();
    if (!response.ok) throw text;
    return text;
  }
  function listen(name: string, fn: (payload: unknown) => void): () => void {
    let set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    set.add(fn);
    return () => set!.delete(fn);
  }
  Object.defineProperty(window, '__VELMORA_INTERNALS__', {
    value: Object.freeze({ label, invoke, listen, imageUrl: (name: string) => `/__image/${encodeURIComponent(name)}` }),
  });
  Object.defineProperty(window, '__cspViolations', { value: violations });
}

export interface Note {
  id: number;
  revision: number;
  title: string;
  body: string;
  draft: boolean;
  images: Array<{ id: string; width: number; height: number }>;
  [key: string]: unknown;
}

export class Harness {
  private host!: ChildProcess;
  private browser!: Browser;
  private context!: BrowserContext;
  readonly data = mkdtempSync(join(tmpdir(), 'velmora-e2e-'));
  base = '';
  pages = new Map<string, Page>();
  errors: string[] = [];

  async start(): Promise<void> {
    this.host = spawn(hostPath, ['--serve', '0', '--data', this.data], { stdio: ['ignore', 'pipe', 'inherit'] });
    const lines = createInterface({ input: this.host.stdout! });
    this.base = await new Promise<string>((resolveBase, reject) => {
      this.host.once('exit', (code) => reject(new Error(`bridge ended with ${code}`)));
      lines.on('line', (line) => {
        const m = /^listening (\S+)/.exec(line);
        if (m) resolveBase(m[1]);
      });
    });
    this.browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: chromiumFlags });
    this.context = await this.browser.newContext({ viewport: { width: 360, height: 720 }, locale: 'de-CH' });
  }

  async stop(): Promise<void> {
    await this.browser?.close();
    this.host?.kill();
    rmSync(this.data, { recursive: true, force: true });
  }

  /** Opens the page of window `label` (as the program would once the window manager made it). */
  async open(label: string, size = { width: 360, height: 720 }): Promise<Page> {
    const page = await this.context.newPage();
    await page.setViewportSize(size);
    page.on('pageerror', (e) => this.errors.push(`${label}: ${e.message}`));
    await page.addInitScript(bridgeClient, { label });
    await page.goto(`${this.base}/${label}`);
    this.pages.set(label, page);
    return page;
  }

  /** An op from any window, through the real core. */
  async call<T = unknown>(as: string, op: string, args: object = {}): Promise<T> {
    const response = await fetch(`${this.base}/__test/call`, { method: 'POST', body: JSON.stringify({ as, op, args }) });
    const answer = (await response.json()) as { ok: boolean; reply?: T; error?: string };
    if (!answer.ok) throw new Error(`${op}: ${answer.error}`);
    return answer.reply as T;
  }

  async emit(to: string, name: string, payload: unknown): Promise<void> {
    await fetch(`${this.base}/__test/emit`, { method: 'POST', body: JSON.stringify({ to, name, payload }) });
  }

  async windows(): Promise<
    Array<{ label: string; visible: boolean; x: number; y: number; w: number; h: number; view: Record<string, unknown> | null }>
  > {
    return (await fetch(`${this.base}/__test/windows`)).json();
  }

  /** A stored note, saved through the core. */
  async seed(title: string, body: string, extra: object = {}): Promise<number> {
    const reply = await this.call<{ id: number }>('seed', 'save', {
      id: null,
      revision: 0,
      title,
      body,
      source: 'typed',
      draft: false,
      images: [],
      ...extra,
    });
    return reply.id;
  }

  note(id: number): Promise<Note> {
    return this.call<Note>('seed', 'note', { id });
  }

  /** Gives `label` a window with this View, wanted open, as the window manager would. */
  async window(label: string, view: object): Promise<void> {
    await fetch(`${this.base}/__test/window`, { method: 'POST', body: JSON.stringify({ label, view, open: true }) });
  }

  /** The panel window, shown, with its page. */
  async openPanel(size?: { width: number; height: number }): Promise<Page> {
    await this.window('panel', { kind: 'panel' });
    return this.open('panel', size);
  }

  /** The page of a window opened pinned for note `id`, once its editor has loaded the note. */
  async openNote(id: number, size = { width: 400, height: 265 }): Promise<Page> {
    await this.call('seed', 'open', { kind: 'note', id, pinned: true });
    const w = await until(async () => (await this.windows()).find((x) => x.view?.id === id), Boolean);
    const page = await this.open(w!.label, size);
    await until(() => page.locator(`article[data-note="${id}"]`).count(), (n) => n === 1);
    return page;
  }

  /** A fresh page for `label`, as a window made anew loads one; the old page of the label is closed. */
  async reopen(label: string, size?: { width: number; height: number }): Promise<Page> {
    await this.pages.get(label)?.close();
    return this.open(label, size);
  }

  /** Moves the core's clock ahead (it follows real time otherwise). */
  async advanceClock(ms: number): Promise<void> {
    await fetch(`${this.base}/__test/clock`, { method: 'POST', body: JSON.stringify({ advance: ms }) });
  }

  /** Answers op "voice" from compose by this script (null: the core answers again). */
  async voiceScript(script: VoiceScript | null): Promise<void> {
    await fetch(`${this.base}/__test/voice`, { method: 'POST', body: JSON.stringify(script) });
  }

  /** The actions op "voice" carried since the script was set. */
  async voiceActions(): Promise<string[]> {
    return ((await (await fetch(`${this.base}/__test/voice`)).json()) as { actions: string[] }).actions;
  }

  /** The path the next save dialogs answer with; null: they are cancelled. */
  async saveAnswer(path: string | null): Promise<void> {
    await fetch(`${this.base}/__test/sharing`, { method: 'POST', body: JSON.stringify({ save_path: path }) });
  }

  /** What the ops asked of the program's facilities and of sharing (clipboard, opener, dialogs). */
  async recorded(): Promise<{ facilities: string[]; sharing: string[] }> {
    return (await fetch(`${this.base}/__test/recorded`)).json();
  }

  /** The policy violations the page saw. */
  violations(page: Page): Promise<string[]> {
    return page.evaluate(() => [...((window as unknown as { __cspViolations: string[] }).__cspViolations ?? [])]);
  }
}

export interface VoiceEvent {
  name: 'voice' | 'voice-wave';
  payload: unknown;
  after?: number;
}

export interface VoiceScript {
  replies?: Record<string, string | null>;
  events?: Record<string, VoiceEvent[]>;
}

/**
 * Polls `probe` until `accept` takes its value; fails with the last value after `timeout` ms
 * (a bound for a slow, loaded machine: passing runs never wait for it).
 */
export async function until<T>(probe: () => Promise<T>, accept: (value: T) => boolean, timeout = 20_000): Promise<T> {
  const end = Date.now() + timeout;
  let value = await probe();
  while (!accept(value)) {
    if (Date.now() > end) throw new Error(`gave up waiting; last value ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
    value = await probe();
  }
  return value;
}
