"""A small reader of SP3 text, to compare with the programs' output as printed."""


def epochs(text):
    """[(epoch line's fields, {satellite: (x, y, z, clock) as printed})] of an SP3 text."""
    out = []
    for line in text.splitlines():
        if line.startswith("* "):
            out.append((line[3:].split(), {}))
        elif line.startswith("P") and out:
            out[-1][1][line[1:4]] = tuple(line[4 + 14 * i : 18 + 14 * i].strip() for i in range(4))
    return out


def header_sats(text):
    """The satellites of the header's "+" lines, in order."""
    sats = []
    for line in text.splitlines():
        if line.startswith("+ "):
            body = line[9:60]
            sats += [body[i : i + 3] for i in range(0, len(body), 3)]
    return [s for s in sats if s[0].isalpha()]
