// The page's picture at the sizes it is seen at: a phone held sideways
// (844x390, 740x360, 640x360, touch) and a small laptop (1024x600) have the
// keys beside the picture, which takes at least 60% of the viewport's height
// and is never cut, with a note shown too; the end's text lies on the
// picture, clear of its edges, and the on-screen keys go at the end; in
// portrait (390x844) the picture spans the width and keeps its place from
// screen to screen; "on-screen keys" never breaks over two lines.
import { check, openPage, waitFor, waitUntil } from './harness.mjs';

const kSizes = [
  { width: 844, height: 390, touch: true },
  { width: 740, height: 360, touch: true },
  { width: 640, height: 360, touch: true },
  { width: 1024, height: 600, touch: false },
  { width: 1024, height: 600, touch: true },
];
// The least of the viewport's height the picture takes beside the keys.
const kLeastHeight = 0.6;
// The end's text keeps at least this far from the picture's edges (CSS px).
const kEndMargin = 8;

async function openAt(browser, url, { width, height, touch }) {
  return openPage(browser, url, {
    autoStart: true, viewport: { width, height, deviceScaleFactor: 2, isMobile: touch, hasTouch: touch },
  });
}

// The boxes that matter, in CSS px of the layout viewport.
function boxes() {
  const box = (element) => {
    if (!element || element.hidden || element.offsetParent === null) return null;
    const r = element.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  };
  const byId = (id) => box(document.getElementById(id));
  const toggle = document.getElementById('pad-toggle');
  return {
    view: { width: document.documentElement.clientWidth, height: document.documentElement.clientHeight },
    scroll: { width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight },
    screen: byId('screen'), pad: byId('pad'), help: byId('keys-help'), notes: byId('notes'), open: byId('open'),
    ending: [...document.querySelectorAll('#ending > *')].map(box).filter((b) => b),
    toggleLines: toggle.getClientRects().length,
  };
}

const overlap = (a, b) => a && b && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const inside = (a, b, margin = 0) => a.left >= b.left + margin && a.right <= b.right - margin &&
  a.top >= b.top + margin && a.bottom <= b.bottom - margin;

// The picture whole in the viewport, 4:3, at least kLeastHeight of its
// height, nothing of the page over it, nothing to scroll.
function checkPicture(b, what, touch) {
  const s = b.screen;
  const view = { left: 0, top: 0, right: b.view.width, bottom: b.view.height };
  check(inside(s, view) && s.height >= kLeastHeight * b.view.height && Math.abs(s.width * 3 / 4 - s.height) <= 1,
    `${what}: the picture is whole in the viewport, 4:3, at least 60% of its height: ` + JSON.stringify({ s, view: b.view }));
  check(b.scroll.width <= b.view.width && b.scroll.height <= b.view.height,
    `${what}: nothing of the page lies past the viewport: ` + JSON.stringify(b.scroll));
  check(!overlap(s, b.help) && !overlap(s, b.notes) && !overlap(s, b.open) && !overlap(s, b.pad),
    `${what}: the keys' help, the notes, the links and the on-screen keys lie beside the picture: ` + JSON.stringify(b));
  if (touch) {
    check(b.pad && inside(b.pad, view), `${what}: the on-screen keys are whole in the viewport: ` + JSON.stringify(b.pad));
  }
}

// Drops the sample pack with one file of a name no folder holds: the run
// starts with one note.
async function dropWithNote(page) {
  const before = (await page.evaluate(() => window.oxl.state())).runId;
  await page.evaluate(async () => {
    const names = await (await fetch('pack/index.json')).json();
    const transfer = new DataTransfer();
    for (const name of names) transfer.items.add(new File([await (await fetch('pack/' + name)).blob()], name));
    transfer.items.add(new File(['x'], '..'));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  });
  await waitFor(page, (s) => s.runId > before && s.running && s.waitingForKey && s.screen === 'device',
    'the device menu of the pack with a note');
}

// Waits until the page shows the device menu's keys, and its on-screen keys
// where there is a touch screen (they come with the run's first frames).
async function shown(page, touch, what) {
  await waitUntil(page, () => ({
    help: document.getElementById('keys-help').dataset.screen, pad: !document.getElementById('pad').hidden,
    notes: !document.getElementById('notes').hidden,
  }), (s) => s.help === 'device' && s.pad === touch, what);
}

async function endRun(page) {
  await page.keyboard.down('Control');
  await page.keyboard.press('c');
  await page.keyboard.up('Control');
  await waitFor(page, (s) => s.result !== null, 'the end after Ctrl+C');
  // The end's panel is laid out once the page has drawn a frame.
  await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
}

function checkEnd(b, what) {
  check(b.pad === null, `${what}: the on-screen keys go at the end`);
  check(b.ending.length > 0 && b.ending.every((e) => inside(e, b.screen, kEndMargin)),
    `${what}: the end's text lies on the picture, ${kEndMargin} px or more from its edges: ` +
    JSON.stringify({ screen: b.screen, ending: b.ending }));
}

export async function testLayout({ browser, url }) {
  for (const size of kSizes) {
    const what = `${size.width}x${size.height}${size.touch ? ', touch' : ''}`;
    const page = await openAt(browser, url, size);
    await waitFor(page, (s) => s.running && s.waitingForKey && s.screen === 'device', `${what}: the device menu`);
    await shown(page, size.touch, `${what}: the device menu's keys`);
    let b = await page.evaluate(boxes);
    checkPicture(b, what, size.touch);
    check(b.toggleLines === 1, `${what}: "on-screen keys" stays on one line: ${b.toggleLines}`);
    await dropWithNote(page);
    await shown(page, size.touch, `${what}: the keys with a note`);
    b = await page.evaluate(boxes);
    check(b.notes !== null, `${what}: the note is shown`);
    checkPicture(b, `${what}, with a note`, size.touch);
    await endRun(page);
    checkEnd(await page.evaluate(boxes), what);
    await page.close();
  }

  // ---- portrait, and the desk ----
  for (const size of [{ width: 390, height: 844, touch: true }, { width: 800, height: 640, touch: false }]) {
    const what = `${size.width}x${size.height}`;
    const page = await openAt(browser, url, size);
    await waitFor(page, (s) => s.running && s.waitingForKey && s.screen === 'device', `${what}: the device menu`);
    await shown(page, size.touch, `${what}: the device menu's keys`);
    const tops = [];
    const top = async (screen) => {
      await waitUntil(page, () => document.getElementById('keys-help').dataset.screen, (shownScreen) =>
        shownScreen === screen, `${what}: the keys of the ${screen} screen`);
      const b = await page.evaluate(boxes);
      tops.push({ screen, top: b.screen.top, width: b.screen.width, toggleLines: b.toggleLines });
    };
    await top('device');
    await page.keyboard.press('Enter');
    await waitFor(page, (s) => s.running && s.screen === 'title', `${what}: the title`);
    await top('title');
    await page.keyboard.press('Space');
    await waitFor(page, (s) => s.running && s.waitingForKey && s.screen === 'files', `${what}: the file menu`);
    await top('files');
    check(tops.every((t) => t.top === tops[0].top && t.width === tops[0].width && t.toggleLines === 1),
      `${what}: the picture keeps its place and size from screen to screen: ` + JSON.stringify(tops));
    if (size.touch) check(tops[0].width === size.width, `${what}: the picture spans the width: ${tops[0].width}`);
    await endRun(page);
    checkEnd(await page.evaluate(boxes), what);
    await page.close();
  }
}
