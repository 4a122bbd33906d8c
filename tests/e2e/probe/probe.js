// Runs in a real web view under the program's policy and reports what the
// policy let through, then checks the command channels.
const core = window.__VELMORA_INTERNALS__;
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(`${e.violatedDirective} ${e.blockedURI}`));

const pixel =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const load = (src) =>
  new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve('load');
    image.onerror = () => resolve('error');
    image.src = src;
  });
const call = (command, body) =>
  core.invoke(command, body).then(
    (text) => ({ ok: true, text }),
    (error) => ({ ok: false, text: String(error) }),
  );

// Events come back as op "event-seen" with what the page received.
for (const name of ['probe-echo', 'probe-all']) {
  core.listen(name, (payload) =>
    call('dispatch', { op: 'event-seen', args: { name, payload, hacked: window.hacked === true } }),
  );
}

async function probe() {
  const results = { label: core.label };
  // The page's own inline script is in the served hash list; others are not.
  results.hashedInlineScript = window.inlineRan === true;
  const inline = document.createElement('script');
  inline.textContent = 'window.injectedRan = true;';
  document.head.append(inline);
  results.inlineScript = window.injectedRan === true;
  results.foreignScript = await new Promise((resolve) => {
    const script = document.createElement('script');
    script.onload = () => resolve('load');
    script.onerror = () => resolve('error');
    script.src = 'velmora-foreign://localhost/probe.js';
    document.head.append(script);
  });
  results.inlineHandler = window.handlerRan === true;
  try {
    results.evalRan = eval('true');
  } catch {
    results.evalRan = false;
  }
  results.inlineStyle = getComputedStyle(document.getElementById('styled')).color;
  results.dataImage = await load(pixel);
  results.imageScheme = await load('velmora-image://localhost/probe.png');
  results.foreignScheme = await load('velmora-foreign://localhost/probe.png');
  results.foreignHttp = await load('http://127.0.0.1:9/probe.png');
  // The page cannot choose its label: a label in the message is only data.
  results.dispatch = await call('dispatch', { op: 'no-such-op', args: { label: 'panel' }, label: 'panel' });
  results.stageJson = await call('stage_image', [1, 2, 3]);
  const png = Uint8Array.from(atob(pixel.split(',')[1]), (c) => c.charCodeAt(0));
  results.stageBlob = await call('stage_image', new Blob([png], { type: 'image/png' }));
  results.stageAtLimit = await call('stage_image', new Uint8Array(50331648));
  results.stageOverLimit = await call('stage_image', new Uint8Array(50331649));
  results.setSize = await call('window.set_size', { width: 10, height: 10 });
  results.innerSize = await call('window.inner_size', null);
  results.violations = violations;
  await call('dispatch', { op: 'report', args: results });
}

// A failing probe still reports, so that the test ends with the cause.
probe().catch((error) => call('dispatch', { op: 'report', args: { label: core.label, error: String(error) } }));
