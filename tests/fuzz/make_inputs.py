#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora and regression inputs into tests/fuzz/.

    tests/fuzz/make_inputs.py build/tools/brevakin_presets

The seeds are real states (brevakin_presets writes the state of a factory preset
as a new instance holds it) and user preset files made from them; the regression
inputs are the hostile inputs that once crashed, hung or corrupted the synth.
Run again only to change the set; the files are kept in the repository.
"""

import os
import re
import struct
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
DECL = '<?xml version="1.0" encoding="UTF-8"?>'


def block(text):
    """A state block around XML text: magic, length, text, zero byte."""
    data = text.encode('utf-8') if isinstance(text, str) else text
    return struct.pack('<II', 0x21324356, len(data)) + data + b'\0'


def compressed(n):
    """The framework's compressed int: a byte count (top bit: negative), then the bytes."""
    magnitude = abs(n)
    data = magnitude.to_bytes((magnitude.bit_length() + 7) // 8, 'little')
    return bytes([len(data) | (0x80 if n < 0 else 0)]) + data


TAG = b'JUCEPrivateData'


def private_tree(properties=b'', num_properties=0, children=b'', num_children=0):
    """A binary value tree "JUCEPrivateData" with the counts given, which may lie."""
    return TAG + b'\0' + compressed(num_properties) + properties + compressed(num_children) + children


def bypass_property(marker):
    return b'Bypass\0' + compressed(1) + bytes([marker])


# What the VST3 wrapper itself writes: Bypass off (type marker 3) or on (2).
WRAPPER_PRIVATE_DATA = {False: private_tree(bypass_property(3), 1), True: private_tree(bypass_property(2), 1)}


def with_private_data(state, private, size=None):
    """A state block followed by the VST3 wrapper's trailer around `private`."""
    size = len(private) if size is None else size
    return state + struct.pack('<Q', 0) + private + struct.pack('<Q', size) + TAG


def write(target, kind, name, data):
    folder = os.path.join(here, target, kind)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data.encode('utf-8') if isinstance(data, str) else data)


def preset_text(state_text):
    """The layout of a saved preset file: CR LF lines, children indented."""
    body = state_text[len(DECL):].lstrip()
    body = body.replace('><', '>\r\n<')
    lines = body.split('\r\n')
    out, depth = [], 0
    for line in lines:
        if line.startswith('</'):
            depth -= 1
        out.append('  ' * depth + line)
        if not line.startswith('</') and not line.endswith('/>') and not line.startswith('<?'):
            depth += 1
    return DECL + '\r\n\r\n' + '\r\n'.join(out) + '\r\n'


def state_texts(tool):
    texts = []
    with tempfile.TemporaryDirectory() as tmp:
        for index in (0, 5, 12, 20, 33, 48):
            path = os.path.join(tmp, 's.bin')
            subprocess.run([tool, 'state', str(index), path], check=True)
            data = open(path, 'rb').read()
            length = struct.unpack('<I', data[4:8])[0]
            texts.append((index, data, data[8:8 + length].decode('utf-8')))
    return texts


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    states = state_texts(sys.argv[1])
    base = states[0][2]

    # Seeds: real states and presets, and a few small variations the readers must take.
    for index, data, text in states:
        write('state', 'corpus', 'factory-%02d.bin' % index, data)
        write('preset', 'corpus', 'factory-%02d.bvpreset' % index, preset_text(text))
    write('state', 'corpus', 'lower-case-root.xml', base.replace('PARAMETERS', 'parameters'))
    write('state', 'corpus', 'no-pattern.xml', re.sub(r'<PATTERN.*</PATTERN>', '', base))
    write('state', 'corpus', 'factory-00-bypassed.bin', with_private_data(states[0][1], WRAPPER_PRIVATE_DATA[True]))
    write('state', 'corpus', 'factory-05-not-bypassed.bin', with_private_data(states[1][1], WRAPPER_PRIVATE_DATA[False]))
    write('state', 'corpus', 'minimal-bypassed.bin',
          with_private_data(block(DECL + '<PARAMETERS><PARAM id="cutoff" value="321"/></PARAMETERS>'), WRAPPER_PRIVATE_DATA[True]))
    write('preset', 'corpus', 'minimal.bvpreset', DECL + '<PARAMETERS><PARAM id="cutoff" value="321"/></PARAMETERS>')

    write('notation', 'corpus', 'groove', '@g40 0! . 12~ 0x3v70 -2?50 3c900 12i3.5! 0x4!v100\0' + '0.5 -0.25 1 0 -1')
    write('notation', 'corpus', 'rests', '@g35 . 0 @g80 . . 7 @v60 -30 36 24?40')

    # Process seeds: prepare at 44.1 kHz, play with the transport running, a parameter
    # change, a note, a state round trip.
    ops = b''
    ops += b'\x00' + b'\x0a' + struct.pack('<I', 256)                     # prepareToPlay 44100, 256
    ops += b'\x02' + bytes([1 | 2 | 4 | 8]) + b'\x03' + b'\x00'          # playing, 120 BPM, ppq 0
    ops += b'\x05' + struct.pack('<I', 512) + struct.pack('<I', 1) + bytes([0x10, 60, 100, 2]) + struct.pack('<I', 0)
    ops += b'\x01' + struct.pack('<I', 23) + b'\x04' + struct.pack('<H', 40000)
    ops += b'\x05' + struct.pack('<I', 4096) + struct.pack('<I', 0)
    ops += b'\x03'
    ops += b'\x05' + struct.pack('<I', 1000) + struct.pack('<I', 0)
    write('process', 'corpus', 'play-and-save', ops)

    # --- Regressions: each once crashed, hung or corrupted the synth. ---
    # A comment full of "</>" let through some 30 000 real nested elements, which the
    # framework's recursive reader descended until the stack ran out.
    deep = DECL + '<PARAMETERS><!--' + '</>' * 30000 + '-->' + '<a>' * 30000 + '</a>' * 30000 + '</PARAMETERS>'
    write('state', 'regressions', 'stack-overflow-depth-bought-by-comment.bin', block(deep))
    deep_preset = DECL + '\r\n<PARAMETERS><!--' + '</>' * 25000 + '-->' + '<a>' * 25000 + '</a>' * 25000 + '</PARAMETERS>\r\n'
    write('preset', 'regressions', 'stack-overflow-depth-bought-by-comment.bvpreset', deep_preset)

    # A processing instruction followed by text inside an element: endless loop.
    pi = DECL + '<PARAMETERS><?x?>b</PARAMETERS>'
    write('state', 'regressions', 'hang-processing-instruction-then-text.bin', block(pi))
    write('preset', 'regressions', 'hang-processing-instruction-then-text.bvpreset', pi)

    # Character references in an attribute were read in quadratic time; blocks had no size limit.
    refs = '&#65;' * 200000
    write('state', 'regressions', 'slow-character-references-under-cap.bin',
          block(base.replace('presetName="Breakwater"', 'presetName="%s"' % refs)))
    refs = '&#65;' * 220000
    write('state', 'regressions', 'slow-character-references-over-cap.bin',
          block(base.replace('presetName="Breakwater"', 'presetName="%s"' % refs)))
    steps = '<STEP i="3" on="1" note="5"/>' * 35000
    write('state', 'regressions', 'slow-many-steps.bin',
          block(re.sub(r'<PATTERN version="1">', '<PATTERN version="1">' + steps, base)))

    # Several patterns: the first played, a stale one was saved.
    second = '<PATTERN version="1"><STEP i="0" on="1" note="7"/></PATTERN>'
    write('state', 'regressions', 'data-loss-several-patterns.bin', block(base.replace('</PARAMETERS>', second + '</PARAMETERS>')))

    # A duplicated "value": the first played, the last was saved.
    dup = base.replace('<PARAM id="cutoff" value="3200.0"/>', '<PARAM id="cutoff" value="3200.0" value="200"/>')
    assert dup != base
    write('state', 'regressions', 'wrong-result-duplicate-value-attribute.bin', block(dup))
    write('preset', 'regressions', 'wrong-result-duplicate-value-attribute.bvpreset', preset_text(dup))

    # Unknown children and duplicate parameters were kept and written back on every save.
    junk = '<PARAM id="cutoff" value="100"/>' * 20000 + '<JUNK a="1"><b/></JUNK>' * 1000 + '<PARAM id="nothing" value="1"/>'
    write('state', 'regressions', 'wrong-result-duplicate-params-and-unknown-children.bin',
          block(base.replace('</PARAMETERS>', junk + '</PARAMETERS>')))

    # A nine-digit exponent overflowed an int in the framework's number reader.
    huge = '<STEP i="2" on="1e999999999" note="1e999999999" oct="-1e999999999" vel="1e-999999999"' \
           ' gate="1e999999999" prob="-1e999999999" rat="9e99999999" lkIdx="1e999999999" lkCut="-1e999999999"' \
           ' mod="1e999999999"/>'
    write('state', 'regressions', 'ub-nine-digit-exponent.bin',
          block(re.sub(r'<PATTERN version="1">', '<PATTERN version="1">' + huge, base)))
    write('state', 'regressions', 'ub-nine-digit-exponent-in-parameter.bin',
          block(base.replace('value="3200.0"', 'value="1e999999999"')))
    write('notation', 'regressions', 'ub-nine-digit-exponent',
          '@g1e999999999 @v-1e999999999 0 x99999999999999999999 12c9999999999999999999999 i-99999999999\0'
          '1e999999999 -1e999999999 1e-999999999')

    # Infinite pattern values are clamped; "nan" in a lane is no number.
    inf = '<STEP i="4" on="1" gate="inf" prob="-inf" lkIdx="Infinity" mod="-inf"/>'
    write('state', 'regressions', 'refused-infinite-pattern-values.bin',
          block(re.sub(r'<PATTERN version="1">', '<PATTERN version="1">' + inf, base)))
    write('notation', 'regressions', 'nan-lane-token', '0 0 0\0nan -nan NaN inf -inf 0.5')

    # Byte-order marks and UTF-16, as editors on other systems write them.
    text = preset_text(base)
    write('preset', 'regressions', 'refused-utf8-bom.bvpreset', b'\xef\xbb\xbf' + text.encode('utf-8'))
    write('preset', 'regressions', 'refused-utf16le-bom.bvpreset', b'\xff\xfe' + text.encode('utf-16-le'))
    write('preset', 'regressions', 'refused-utf16be-bom.bvpreset', b'\xfe\xff' + text.encode('utf-16-be'))

    # Document type declarations: entity expansion without bound.
    bomb = '<?xml version="1.0"?><!DOCTYPE PARAMETERS [<!ENTITY a "aaaaaaaaaa">'
    for c in 'bcdefghijk':
        bomb += '<!ENTITY %s "%s">' % (c, ('&%s;' % chr(ord(c) - 1)) * 10)
    bomb += ']><PARAMETERS presetName="&k;"/>'
    write('state', 'regressions', 'crash-entity-expansion.bin', block(bomb))
    write('preset', 'regressions', 'crash-entity-expansion.bvpreset', bomb)

    # The framework's VST3 wrapper takes the last bytes of a block as the size of
    # its private data: one far larger than the block sent it reading outside it.
    write('state', 'regressions', 'crash-wrapper-private-data-size.bin',
          block(base) + struct.pack('<q', 0x7fffffffffff) + b'JUCEPrivateData')

    # The wrapper handed its private data to the framework's binary tree reader, which
    # trusts every count in it: 2^31 - 1 properties looped for over a minute; an array
    # of 2^31 - 1 elements grew memory until a crash; a child count of 2^31 - 1
    # overflowed a signed int, one of 0x55000000 asked for 17 GB and wrote through null.
    # The same made other ways: huge values, deep nesting, counts just past the end.
    state = block(base)
    big = 0x7fffffff
    value = lambda body: compressed(len(body)) + body
    private = {
        'hang-private-data-property-count': private_tree(bypass_property(3), big),
        'crash-private-data-array-count': private_tree(b'Bypass\0' + value(b'\x07' + compressed(big)), 1),
        'ub-private-data-child-count': private_tree(num_children=big),
        'crash-private-data-child-count-17-gb': private_tree(num_children=0x55000000),
        'huge-private-data-binary-value': private_tree(b'Bypass\0' + compressed(big) + b'\x08', 1),
        'huge-private-data-string-value': private_tree(b'Bypass\0' + compressed(big) + b'\x05abc\0', 1),
        'deep-private-data-nested-arrays': private_tree(
            b'Bypass\0' + compressed(big) + (b'\x07' + compressed(1) + compressed(big)) * 500, 1),
        'deep-private-data-nested-children': private_tree(
            num_children=1, children=(b'a\0' + compressed(0) + compressed(1)) * 800 + b'a\0\0\0'),
        'past-end-private-data-property-count': private_tree(bypass_property(2), 2),
        'past-end-private-data-value-size': private_tree(b'Bypass\0' + compressed(3) + b'\x02', 1),
        'past-end-private-data-count-bytes': TAG + b'\0' + b'\x04\x01\x00\x00',
        'past-end-private-data-type-name': TAG,
    }
    for name, data in private.items():
        write('state', 'regressions', name + '.bin', with_private_data(state, data))
    write('state', 'regressions', 'past-end-private-data-size.bin',
          with_private_data(state, WRAPPER_PRIVATE_DATA[True], size=len(state) + len(WRAPPER_PRIVATE_DATA[True]) + 1))

    # processBlock: rates that overflow the delay line or ask for gigabytes, then a block.
    for name, rate in (('ub-rate-3e291', 3e291), ('huge-rate-1e8', 1e8), ('rate-nan', float('nan'))):
        ops = b'\x00' + b'\xff' + struct.pack('<d', rate) + struct.pack('<I', 512)
        ops += b'\x05' + struct.pack('<I', 512) + struct.pack('<I', 0)
        write('process', 'regressions', name, ops)

    # processBlock: NaN tempo, a position far in the past then far in the future, NaN
    # and infinite parameter values, blocks of 0 and 8192 samples.
    ops = b'\x02' + bytes([1 | 2 | 4 | 8]) + b'\x09' + b'\x05'            # NaN BPM, ppq 1e300
    ops += b'\x05' + struct.pack('<I', 8192) + struct.pack('<I', 0)
    ops += b'\x02' + bytes([1 | 2 | 4 | 8 | 16]) + b'\x07' + b'\x06' + b'\x00\x00'  # inf BPM, ppq -1e300, 0/0 metre
    ops += b'\x05' + struct.pack('<I', 0) + struct.pack('<I', 0)
    for index in range(0, 69, 7):
        ops += b'\x01' + struct.pack('<I', index) + b'\x00'                 # NaN
        ops += b'\x01' + struct.pack('<I', index + 1) + b'\x01'             # +inf
    ops += b'\x05' + struct.pack('<I', 777) + struct.pack('<I', 2) + bytes([0x10, 60, 100, 2]) + struct.pack('<I', 3) \
        + bytes([0x00, 60, 0, 0]) + struct.pack('<I', 700)
    ops += b'\x03'
    write('process', 'regressions', 'nan-transport-and-parameters', ops)


main()
