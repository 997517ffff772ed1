//# allFunctionsCalledOnLoad
// (Compiled whole as it streams in, off the page's thread: web/compile-hint.js.)
// The program's screen as text, for those who do not see the canvas: the
// menus' items with the selected one marked, the viewer's visible lines, the
// title's words, read from the screen's own cells (code page 437) and from
// what the program knows (web/main.cpp). window.oxlScreenText.read() gives a
// screen's text as a plain object, show() puts it in the page, and says a
// change of screen (or of the selected item, the rate, the lines in view)
// once, politely: a title that animates says nothing more.
'use strict';

(() => {
  // Code page 437 as Unicode; the cell's byte 0 shows as a space.
  const kCodePage437 = ' ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼' +
    ' !"#$%&\'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~⌂' +
    'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
    '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

  const kColumns = 80;
  // Where the menus' items stand (rows, 1-based) and the bar's attribute.
  const kItemColumn = 25;
  const kItemWidth = 31;
  const kDeviceRows = [8, 13];
  const kFileRows = [12, 15];
  const kBar = 0x70;
  const kRateRow = 16;
  const kRateColumn = 36;
  // The viewer's window: rows 4 to 22.
  const kWindowRows = [4, 22];

  // Row `row`'s text from column `column` on, `width` columns (1-based),
  // with the attribute of its first cell.
  function cellsText(cells, row, column, width) {
    const at = (row - 1) * kColumns * 2 + (column - 1) * 2;
    let text = '';
    for (let i = 0; i < width; ++i) text += kCodePage437[cells[at + 2 * i]];
    return { text, attribute: cells[at + 1] };
  }

  function menu(cells, [first, last]) {
    const items = [];
    for (let row = first; row <= last; ++row) {
      const { text, attribute } = cellsText(cells, row, kItemColumn, kItemWidth);
      items.push({ text: text.trim(), selected: attribute === kBar });
    }
    return items;
  }

  const selectedOf = (items) => (items.find((i) => i.selected) || { text: 'none' }).text;

  // The screen `screen` (host.js's names) of the run's module as text:
  // {heading, items, rate, lines, words, said}, `said` the change's one line.
  function read(module, screen, titleWords) {
    const cells = module.HEAPU8.subarray(module._oxl_web_cells(), module._oxl_web_cells() + kColumns * 50);
    if (screen === 'device') {
      const items = menu(cells, kDeviceRows);
      const rate = cellsText(cells, kRateRow, kRateColumn, 5).text.trim();
      return { heading: 'The sound device menu', items, rate,
        said: `The sound device menu: ${selectedOf(items)}, ${rate} Hz.` };
    }
    if (screen === 'files') {
      const items = menu(cells, kFileRows);
      return { heading: 'The text file menu', items, said: `The text file menu: ${selectedOf(items)}.` };
    }
    if (screen === 'viewer') {
      const name = module.UTF8ToString(module._oxl_web_viewer_name());
      const top = module._oxl_web_viewer_lines(0);
      const count = module._oxl_web_viewer_lines(1);
      const lines = [];
      for (let row = kWindowRows[0]; row <= kWindowRows[1]; ++row) {
        lines.push(cellsText(cells, row, 1, kColumns).text.replace(/[ \u00a0]+$/, ''));
      }
      const shown = count === 0 ? 'no lines' : `lines ${top} to ${Math.min(count, top + lines.length - 1)} of ${count}`;
      return { heading: `${name}, ${shown}`, lines, said: `${name}: ${shown}.` };
    }
    if (screen === 'title') {
      return { heading: 'The title', words: titleWords, said: 'The title: any key goes on.' };
    }
    return null;
  }

  // The title's message, read once a run.
  function titleWords(module) {
    const lines = [];
    for (let line = 1; ; ++line) {
      const at = module._oxl_web_title_line(line);
      if (!at) break;
      lines.push(module.UTF8ToString(at));
    }
    return lines.join('').replace(/\s+/g, ' ').trim();
  }

  let shownKey = null;
  let saidLast = null;
  // Puts `text` (from read(), or null for no screen) in `container`, and
  // its change's line in `announcer`, a polite live region, when it differs
  // from the last said.
  function show(text, container, announcer) {
    const key = JSON.stringify(text);
    if (key === shownKey) return;
    shownKey = key;
    const parts = [];
    if (text) {
      const heading = document.createElement('h2');
      heading.textContent = text.heading;
      parts.push(heading);
      if (text.items) {
        const list = document.createElement('ul');
        for (const item of text.items) {
          const li = document.createElement('li');
          li.textContent = item.selected ? `${item.text} (selected)` : item.text;
          if (item.selected) li.setAttribute('aria-current', 'true');
          list.append(li);
        }
        parts.push(list);
      }
      if (text.rate) {
        const rate = document.createElement('p');
        rate.textContent = `Mixing rate: ${text.rate} Hz`;
        parts.push(rate);
      }
      if (text.lines) {
        const pre = document.createElement('pre');
        pre.textContent = text.lines.join('\n');
        parts.push(pre);
      }
      if (text.words) {
        const words = document.createElement('p');
        words.textContent = text.words;
        parts.push(words);
      }
    }
    container.replaceChildren(...parts);
    const said = text ? text.said : '';
    if (said !== saidLast) {
      saidLast = said;
      if (said) announcer.textContent = said;
    }
  }

  // What the page last said, for its own end and test.
  function say(line, announcer) {
    saidLast = line;
    announcer.textContent = line;
  }

  window.oxlScreenText = { read, titleWords, show, say, kCodePage437 };
})();
