// How the sidebar opens windows: one "open" at a time, in order, and pasted
// images each into the compose window.
import { stageEach, type Attachment } from '../../lib/core';
import { enqueueOpen, type OpenRequest } from './list';

export interface OpenPorts {
  call<T = unknown>(op: string, args?: object | null): Promise<T>;
  report(error: unknown): void;
  alive(): boolean;
}

/** A serial sender: a request waits for the one before; a failure is reported and the rest still go. */
export function createOpenQueue(ports: OpenPorts) {
  let queue: OpenRequest[] = [];
  let sending = false;

  async function run(): Promise<void> {
    if (sending) return;
    sending = true;
    while (queue.length > 0 && ports.alive()) {
      const [request, ...rest] = queue;
      queue = rest;
      try {
        await ports.call('open', request);
      } catch (error) {
        ports.report(error);
      }
    }
    sending = false;
  }

  return {
    push(request: OpenRequest): void {
      queue = enqueueOpen(queue, request);
      void run();
    },
  };
}

/** Stages each pasted image and opens it in compose; one that fails does not stop the rest. */
export function pasteIntoCompose(
  files: Blob[],
  call: OpenPorts['call'],
  stage?: (file: Blob) => Promise<Attachment>,
  report?: (error: unknown) => void,
): Promise<void> {
  return stageEach(files, (staged) => call('open', { kind: 'compose', image: staged.id }), stage, report);
}
