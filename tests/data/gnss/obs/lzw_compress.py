# Unix compress (.Z) writer for test fixtures: LZW in block mode, 9- to 16-bit codes, the
# code groups padded at each change of width as compress(1) pads them.
import sys
def compress(data, maxbits=16):
    out = bytearray(b'\x1f\x9d' + bytes([0x80 | maxbits]))
    table = {bytes([i]): i for i in range(256)}
    free_ent = 257
    nbits = 9; maxcode = (1 << nbits) - 1; maxmax = 1 << maxbits
    acc = 0; nacc = 0; in_group = 0
    def put(code, width):
        nonlocal acc, nacc
        acc |= code << nacc; nacc += width
        while nacc >= 8:
            out.append(acc & 0xff); acc >>= 8; nacc -= 8
    def output(code):
        nonlocal nbits, maxcode, in_group
        put(code, nbits); in_group = (in_group + 1) % 8
        if free_ent > maxcode:
            if in_group:
                put(0, (8 - in_group) * nbits); in_group = 0
            nbits += 1
            maxcode = maxmax if nbits == maxbits else (1 << nbits) - 1
    w = b''
    for b in data:
        wc = w + bytes([b])
        if wc in table:
            w = wc
            continue
        output(table[w])
        if free_ent < maxmax:
            table[wc] = free_ent; free_ent += 1
        w = bytes([b])
    if w: output(table[w])
    if nacc: out.append(acc & 0xff)
    return bytes(out)
sys.stdout.buffer.write(compress(sys.stdin.buffer.read()))
