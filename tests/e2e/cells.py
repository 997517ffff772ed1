# Reads `tmux capture-pane -p -e -N` output into cells (glyph, foreground,
# background) and compares a pane against an 80x25 reference: the screen must
# stand centred, cell for cell, with nothing but blanks around it.
#   cells.py compare PANE REFERENCE COLUMNS ROWS   -> exit 1 and a line on stdout when they differ
#   cells.py outside PANE COLUMNS ROWS             -> exit 1 when a cell outside the centre is not blank
import re
import sys

SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def parse(path, columns, rows):
    text = open(path, encoding="utf-8", errors="replace").read().split("\n")
    grid = []
    fg = bg = "default"  # tmux carries the attributes on from line to line
    for line in text[:rows]:
        cells = []
        pos = 0
        for match in SGR.finditer(line):
            cells += [(ch, fg, bg) for ch in line[pos:match.start()]]
            pos = match.end()
            params = [p for p in re.split("[;:]", match.group(1))] or ["0"]
            i = 0
            while i < len(params):
                p = int(params[i] or 0)
                if p == 0:
                    fg = bg = "default"
                elif p in (38, 48) and i + 1 < len(params) and params[i + 1] == "2":
                    value = "#" + ",".join(params[i + 2:i + 5])
                    fg, bg = (value, bg) if p == 38 else (fg, value)
                    i += 4
                elif p in (38, 48) and i + 1 < len(params) and params[i + 1] == "5":
                    value = "i" + params[i + 2]
                    fg, bg = (value, bg) if p == 38 else (fg, value)
                    i += 2
                elif 30 <= p <= 37 or 90 <= p <= 97:
                    fg = "i%d" % (p - 30 if p < 90 else p - 82)
                elif 40 <= p <= 47 or 100 <= p <= 107:
                    bg = "i%d" % (p - 40 if p < 100 else p - 92)
                elif p == 39:
                    fg = "default"
                elif p == 49:
                    bg = "default"
                i += 1
        cells += [(ch, fg, bg) for ch in line[pos:]]
        # Beyond what the capture wrote: blanks whose background tmux does
        # not say (it leaves out the erased end of a line).
        cells += [(" ", "default", None)] * (columns - len(cells))
        grid.append(cells[:columns])
    while len(grid) < rows:
        grid.append([(" ", "default", None)] * columns)
    return grid


def same(a, b):
    # A blank shows no foreground; an unsaid background matches any.
    if a[0] in (" ", "\u00a0") and b[0] in (" ", "\u00a0"):
        return a[2] is None or b[2] is None or a[2] == b[2]
    return a == b


def outside_faults(grid, columns, rows):
    left, top = (columns - 80) // 2, (rows - 25) // 2
    for r in range(rows):
        for c in range(columns):
            if top <= r < top + 25 and left <= c < left + 80:
                continue
            ch, fg, bg = grid[r][c]
            if ch != " " or bg not in ("default", None):
                return "row %d column %d outside the screen shows %r on %s" % (r + 1, c + 1, ch, bg)
    return None


def main():
    if sys.argv[1] == "outside":
        columns, rows = int(sys.argv[3]), int(sys.argv[4])
        fault = outside_faults(parse(sys.argv[2], columns, rows), columns, rows)
    else:
        columns, rows = int(sys.argv[4]), int(sys.argv[5])
        pane = parse(sys.argv[2], columns, rows)
        reference = parse(sys.argv[3], 80, 25)
        left, top = (columns - 80) // 2, (rows - 25) // 2
        fault = outside_faults(pane, columns, rows)
        for r in range(25):
            for c in range(80):
                if fault is None and not same(pane[top + r][left + c], reference[r][c]):
                    fault = "row %d column %d shows %r, the 80x25 screen %r" % (
                        r + 1, c + 1, pane[top + r][left + c], reference[r][c])
    if fault:
        print(fault)
        sys.exit(1)


main()
