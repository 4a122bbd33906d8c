// A fake core behind the page interface: per-op handlers, a call log, held
// replies for ordering tests, and events pushed to the page.
import type { Internals } from '../src/shell/page';
import type { ContextReply } from '../src/lib/context';
import type { ViewRecord } from '../src/lib/root';

type Handler = (args: Record<string, unknown>) => unknown;
type Listener = (payload: unknown) => void;

export interface Call {
  op: string;
  args: Record<string, unknown>;
}

// Arguments the core reads as integers: a float or NaN would fail there.
const integerArgs = ['sequence', 'at', 'requested_at', 'height', 'value', 'generation', 'hoverSequence', 'revision'];

export class FakeCore {
  calls: Call[] = [];
  commands: Array<{ command: string; body: unknown }> = [];
  listeners = new Map<string, Set<Listener>>();
  handlers = new Map<string, Handler>();
  private held = new Map<string, Array<() => void>>();
  private holding = new Set<string>();

  constructor(readonly label: string) {
    this.install();
  }

  install(): void {
    const api: Internals = {
      label: this.label,
      invoke: (command, body) => this.invoke(command, body),
      listen: (name, handler) => {
        let set = this.listeners.get(name);
        if (!set) this.listeners.set(name, (set = new Set()));
        set.add(handler);
        return () => set!.delete(handler);
      },
      imageUrl: (name) => `/image/${encodeURIComponent(name)}`,
    };
    window.__VELMORA_INTERNALS__ = api;
  }

  on(op: string, handler: Handler): this {
    this.handlers.set(op, handler);
    return this;
  }

  /** Replies of `op` wait until `release(op)`. */
  hold(op: string): void {
    this.holding.add(op);
  }
  release(op: string): void {
    this.holding.delete(op);
    for (const go of this.held.get(op) ?? []) go();
    this.held.delete(op);
  }

  emit(name: string, payload: unknown): void {
    for (const fn of [...(this.listeners.get(name) ?? [])]) fn(payload);
  }

  ops(name?: string): Call[] {
    return name ? this.calls.filter((c) => c.op === name) : this.calls;
  }

  private async invoke(command: string, body: unknown): Promise<string> {
    this.commands.push({ command, body });
    if (command === 'stage_image') return JSON.stringify((await this.handlers.get('stage_image')?.({ body })) ?? null);
    if (command !== 'dispatch') return 'null';
    const { op, args } = body as { op: string; args: Record<string, unknown> };
    for (const key of integerArgs) {
      const v = args?.[key];
      // A flag, a text or a point may share a name with a number of another op.
      for (const n of Array.isArray(v) ? v : [v])
        if (typeof n === 'number' && !Number.isInteger(n)) throw new Error(`${op}: ${key} is not an integer`);
    }
    this.calls.push({ op, args });
    if (this.holding.has(op)) {
      await new Promise<void>((resolve) => {
        const list = this.held.get(op) ?? [];
        list.push(resolve);
        this.held.set(op, list);
      });
    }
    const handler = this.handlers.get(op);
    const reply = handler ? await handler(args ?? {}) : null;
    return JSON.stringify(reply ?? null);
  }
}

export const settings = (locale = 'de') => ({
  language: locale,
  locale,
  autostart: false,
  scale: 0,
  opacity: 50,
  panel_opacity: 100,
});

export function contextReply(view: ViewRecord | null, extra: object = {}): ContextReply {
  return {
    view,
    settings: settings(),
    panelPin: false,
    active: null,
    composeGeneration: 0,
    limits: { title: 200, body: 100000 },
    ...extra,
  } as ContextReply;
}

export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * Animation frames that run only when the test says so: "once per frame" must
 * not depend on how fast a loaded machine gets through the events between frames.
 */
export function holdFrames(): { flush(): void; restore(): void } {
  const realRequest = window.requestAnimationFrame;
  const realCancel = window.cancelAnimationFrame;
  let queued = new Map<number, FrameRequestCallback>();
  let next = 1;
  window.requestAnimationFrame = (fn) => {
    queued.set(next, fn);
    return next++;
  };
  window.cancelAnimationFrame = (id) => void queued.delete(id);
  return {
    flush() {
      const due = queued;
      queued = new Map();
      for (const fn of due.values()) fn(performance.now());
    },
    restore() {
      window.requestAnimationFrame = realRequest;
      window.cancelAnimationFrame = realCancel;
      this.flush();
    },
  };
}
