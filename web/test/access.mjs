// The page without sight and without a mouse: the screen's text is in the
// accessibility tree (the menus' items with the selected one marked, the
// title's words, the viewer's lines as the file has them), a change of
// screen is said once, politely (the animating title says nothing more),
// Tab leaves the picture, the page's controls work from the keyboard with
// their keys kept from the program, the on-screen keys answer a click
// without a pointer, and axe-core finds nothing serious or critical on the
// desk's page or the phone's.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { check, openPage, sleep, step, waitFor, waitUntil } from './harness.mjs';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

// Code page 437 as Unicode, as a reader of the pack's files would see them
// (the page's table is web/screen-text.js: this one is the test's own).
const kHigh = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
const cp437 = (bytes) => [...bytes].map((b) => (b >= 0x80 ? kHigh[b - 0x80] : String.fromCharCode(b))).join('');

// The serious and critical findings of axe-core on the page as it is.
async function axeFindings(page, what) {
  return step(`axe-core on ${what}`, 120, async () => {
    if (!await page.evaluate(() => !!window.axe)) await page.addScriptTag({ path: axePath });
    const found = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] }))
      .violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')) })));
    return found.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  });
}

async function checkAxe(page, what) {
  const findings = await axeFindings(page, what);
  check(findings.length === 0, `axe-core finds nothing serious or critical on ${what}: ` + JSON.stringify(findings));
}

// The screen's text as the accessibility tree gives it: every name and
// value under the screen-text section, in order, spaces collapsed.
async function treeText(page) {
  const root = await page.$('#screen-text');
  const tree = await page.accessibility.snapshot({ root, interestingOnly: false });
  const words = [];
  const walk = (node) => {
    if (!node) return;
    if (node.name) words.push(node.name);
    for (const child of node.children || []) walk(child);
  };
  walk(tree);
  return words.join(' | ').replace(/\s+/g, ' ');
}

const screenText = (page) => page.$eval('#screen-text', (e) => ({
  heading: e.querySelector('h2') ? e.querySelector('h2').textContent : null,
  items: [...e.querySelectorAll('li')].map((li) => li.textContent),
  current: [...e.querySelectorAll('li[aria-current="true"]')].map((li) => li.textContent),
  lines: e.querySelector('pre') ? e.querySelector('pre').textContent.split('\n') : null,
  words: e.querySelector('p') ? e.querySelector('p').textContent : null,
}));

const said = (page) => page.$eval('#said', (e) => e.textContent);

// Waits until the screen's text has `heading` (a pattern).
async function untilHeading(page, heading, what) {
  return waitUntil(page, () => {
    const h = document.querySelector('#screen-text h2');
    return h ? h.textContent : '';
  }, (text) => heading.test(text), what);
}

const focusedId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);

export async function testAccess({ browser, url, pack }) {
  const page = await openPage(browser, url, { autoStart: true });
  await waitFor(page, (s) => s.running && s.waitingForKey && s.screen === 'device', 'the device menu');

  // ---- the device menu as text ----
  await untilHeading(page, /^The sound device menu$/, 'the device menu as text');
  let text = await screenText(page);
  check(JSON.stringify(text.items) === JSON.stringify(['No  Sound (selected)', 'PC Squeaker', 'DAC on LPT1',
    'Sound Blaster', 'Sound Blaster Pro', 'Disney Sound Source on LPT1']) && text.current.length === 1,
  'the device menu\'s six items as text, the first one marked selected: ' + JSON.stringify(text));
  const tree = await treeText(page);
  check(/No Sound \(selected\)/.test(tree) && /Disney Sound Source on LPT1/.test(tree) && /10000 Hz/.test(tree),
    'the accessibility tree holds the menu\'s items, the selected one and the rate: ' + tree);
  await page.focus('#screen');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowLeft');
  await waitUntil(page, () => document.getElementById('said').textContent,
    (t) => t === 'The sound device menu: PC Squeaker, 9000 Hz.', 'the menu\'s change said');
  text = await screenText(page);
  check(text.current.length === 1 && text.current[0] === 'PC Squeaker (selected)',
    'the bar moved: the second item is marked selected: ' + JSON.stringify(text.current));
  check(await page.$eval('#said', (e) => e.getAttribute('aria-live')) === 'polite', 'the change is said politely');

  // ---- Tab leaves the picture; the page's controls keep their keys ----
  await page.focus('#screen');
  await page.keyboard.press('Tab');
  const afterTab = await focusedId(page);
  const stateAfterTab = await page.evaluate(() => window.oxl.state());
  check(afterTab !== 'screen' && stateAfterTab.screen === 'device',
    `Tab leaves the picture during a run (to "${afterTab}") and is not the program's`);
  // On through the page to the file chooser and the on-screen keys' switch.
  const reached = [afterTab];
  for (let i = 0; i < 20 && !reached.includes('pad-toggle'); ++i) {
    await page.keyboard.press('Tab');
    reached.push(await focusedId(page));
  }
  check(reached.includes('choose') && reached.includes('pad-toggle'),
    'Tab reaches the file chooser and the on-screen keys\' switch: ' + JSON.stringify(reached));
  await page.focus('#pad-toggle');
  await page.keyboard.press('Enter');
  const toggled = await page.evaluate(() => ({
    pad: !document.getElementById('pad').hidden,
    expanded: document.getElementById('pad-toggle').getAttribute('aria-expanded'),
  }));
  text = await screenText(page);
  check(toggled.pad && toggled.expanded === 'true' && text.current[0] === 'PC Squeaker (selected)' &&
    (await page.evaluate(() => window.oxl.state().screen)) === 'device',
  'Enter on the on-screen keys\' switch shows them and does not reach the program: ' + JSON.stringify(toggled));
  const [chooser] = await Promise.all([
    page.waitForFileChooser({ timeout: 30000 }),
    page.focus('#choose').then(() => page.keyboard.press('Enter')),
  ]);
  check(chooser.isMultiple(), 'Enter on "choose its files" opens the file chooser, for several files');
  await chooser.cancel();

  // ---- the on-screen keys pressed as assistive technology presses them ----
  await page.$eval('#pad button[data-key="ArrowDown"]', (b) => b.click());
  await waitUntil(page, () => document.querySelector('#screen-text li[aria-current]')?.textContent,
    (t) => t === 'DAC on LPT1 (selected)', 'Down by click()');
  const padTabbable = await page.$$eval('#pad button', (all) => all.every((b) => b.tabIndex >= 0));
  await page.focus('#pad button[data-key="ArrowUp"]');
  await page.keyboard.press('Enter');
  await waitUntil(page, () => document.querySelector('#screen-text li[aria-current]')?.textContent,
    (t) => t === 'PC Squeaker (selected)', 'Up by Enter on the focused key');
  check(padTabbable, 'the on-screen keys are in the Tab order');
  // Had either Enter above reached the program, the device menu would be gone.
  await page.focus('#screen');
  await page.keyboard.press('ArrowRight');
  await waitUntil(page, () => document.getElementById('said').textContent,
    (t) => t === 'The sound device menu: PC Squeaker, 10000 Hz.', 'the device menu after Enter on the page\'s controls');
  await checkAxe(page, 'the device menu, on-screen keys shown');

  // ---- the title: its words, said once ----
  await page.focus('#screen');
  await page.keyboard.press('Enter');
  await untilHeading(page, /^The title$/, 'the title as text');
  await page.evaluate(() => {
    window.saidChanges = 0;
    window.textChanges = 0;
    new MutationObserver(() => ++window.saidChanges).observe(document.getElementById('said'),
      { childList: true, characterData: true, subtree: true });
    new MutationObserver(() => ++window.textChanges).observe(document.getElementById('screen-text'),
      { childList: true, characterData: true, subtree: true });
  });
  await waitFor(page, (s) => s.shownStamp > 20, 'the title animating');
  const before = (await page.evaluate(() => window.oxl.state())).shownStamp;
  await waitFor(page, (s) => s.shownStamp > before + 50, 'fifty more title frames');
  const quiet = await page.evaluate(() => ({ said: window.saidChanges, text: window.textChanges }));
  text = await screenText(page);
  check(/^hello and welcome, dear reader, to the august 1993 art pack of our group\. .* see you all in the pack of september \.\.\.$/
    .test(text.words) && await said(page) === 'The title: any key goes on.',
  'the title\'s words as text, and said: ' + JSON.stringify({ words: text.words, said: await said(page) }));
  check(quiet.said === 0 && quiet.text === 0, 'fifty frames of the title change neither the text nor what is said: ' +
    JSON.stringify(quiet));

  // ---- the file menu and the viewer ----
  await page.keyboard.press('Space');
  await untilHeading(page, /^The text file menu$/, 'the file menu as text');
  await waitUntil(page, () => document.getElementById('said').textContent,
    (t) => t === 'The text file menu: Information File.', 'the file menu said');
  text = await screenText(page);
  check(JSON.stringify(text.items) === JSON.stringify(['Information File (selected)', 'Distribution Site List',
    'OXL Member Listing', 'Exit']), 'the file menu\'s four items, the first selected: ' + JSON.stringify(text.items));
  await page.keyboard.press('Enter');
  await untilHeading(page, /^OXL-0893\.NFO, lines 1 to 19 of 100$/, 'the viewer as text');
  // The file's own lines, once the window is drawn (after the fade).
  const fileLines = readFileSync(join(pack, 'OXL-0893.NFO')).toString('latin1').split('\r\n')
    .map((l) => cp437(Buffer.from(l, 'latin1')).slice(0, 80).replace(/[ \u00a0]+$/, ''));
  const window1 = fileLines.slice(0, 19);
  await waitUntil(page, () => document.querySelector('#screen-text pre')?.textContent,
    (t) => t === window1.join('\n'), 'the NFO\'s first 19 lines as text');
  await page.keyboard.press('PageDown');
  await untilHeading(page, /^OXL-0893\.NFO, lines 18 to 36 of 100$/, 'the viewer a page on');
  await waitUntil(page, () => document.querySelector('#screen-text pre')?.textContent,
    (t) => t === fileLines.slice(17, 36).join('\n'), 'lines 18 to 36 as text');
  check(await said(page) === 'OXL-0893.NFO: lines 18 to 36 of 100.', 'the page turned is said: ' + await said(page));
  await checkAxe(page, 'the viewer');

  // ---- the end ----
  await page.keyboard.press('Escape');
  await untilHeading(page, /^The text file menu$/, 'back to the file menu');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Enter');
  await waitFor(page, (s) => s.result !== null, 'the end');
  await waitUntil(page, () => document.getElementById('said').textContent,
    (t) => t === 'The run ended with exit code 0.', 'the end said');
  await waitUntil(page, () => ({
    pad: !document.getElementById('pad').hidden, text: document.getElementById('screen-text').textContent,
  }), (end) => !end.pad && end.text === '', 'after the end the on-screen keys and the screen\'s text go');
  await checkAxe(page, 'the end');
  await page.close();

  // ---- a phone's page ----
  const phone = await openPage(browser, url, { autoStart: true, phone: true });
  await waitFor(phone, (s) => s.running && s.waitingForKey && s.screen === 'device', 'the phone\'s device menu');
  await sleep(100);
  await checkAxe(phone, 'a phone\'s page with its on-screen keys');
  await phone.close();
}
