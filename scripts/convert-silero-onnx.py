#!/usr/bin/env python3
"""Converts the Silero v5 voice-activity model from its ONNX form into the
ggml layout that whisper.cpp's VAD loader reads.

Only the Python standard library is used, so the build needs neither torch
nor onnx: the ONNX file is a protobuf, and the few message fields we need
(graph nodes, their attributes, sub-graphs and tensors) are read by hand.

The ONNX graph holds both sample-rate variants behind an If node; the 16 kHz
weights live in the branch whose STFT basis has 258 rows. Tensors are written
in the loader's order with their dimensions reversed; convolution weights and
the STFT basis as IEEE half floats (round to nearest even, as the loader's
source data was produced), everything else as 32-bit floats.

Usage: convert-silero-onnx.py INPUT.onnx OUTPUT.bin [--sha256 HEX]
With --sha256 the output is checked and removed again when it differs.
"""
import argparse
import hashlib
import os
import struct
import sys

VERSION = (5, 1, 2)
MODEL_TYPE = b"silero-16k"
WINDOW_SIZE = 512
CONTEXT_SIZE = 64
ENCODER_IN = [129, 128, 64, 64]
ENCODER_OUT = [128, 64, 64, 128]
KERNEL_SIZE = 3
LSTM_INPUT = 128
LSTM_HIDDEN = 128
FINAL_CONV_IN = 128
FINAL_CONV_OUT = 1
STFT_ROWS_16K = 258

# (name in the ggml file, name suffix in the ONNX graph)
TENSORS = (
    [(f"_model.encoder.{i}.reparam_conv.{p}", f"encoder.{i}.reparam_conv.{p}") for i in range(4) for p in ("weight", "bias")]
    + [(f"_model.decoder.rnn.{p}", f"decoder.rnn.{p}") for p in ("weight_ih", "weight_hh", "bias_ih", "bias_hh")]
    + [("_model.decoder.decoder.2.weight", "decoder.decoder.2.weight"), ("_model.decoder.decoder.2.bias", "decoder.decoder.2.bias")]
    + [("_model.stft.forward_basis_buffer", "stft.forward_basis_buffer")]
)

ONNX_FLOAT = 1


class FormatError(Exception):
    pass


def read_varint(buf, i):
    result = 0
    shift = 0
    while True:
        if i >= len(buf):
            raise FormatError("truncated varint")
        byte = buf[i]
        i += 1
        result |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return result, i


def fields(buf):
    """Yields (field number, wire type, value) of one protobuf message."""
    i = 0
    while i < len(buf):
        key, i = read_varint(buf, i)
        number, wire = key >> 3, key & 7
        if wire == 0:
            value, i = read_varint(buf, i)
        elif wire == 1:
            value, i = buf[i:i + 8], i + 8
        elif wire == 5:
            value, i = buf[i:i + 4], i + 4
        elif wire == 2:
            length, i = read_varint(buf, i)
            value, i = buf[i:i + length], i + length
        else:
            raise FormatError(f"unsupported wire type {wire}")
        yield number, wire, value


def parse_tensor(buf):
    """TensorProto: dims (1), data_type (2), float_data (4), name (8), raw_data (9)."""
    dims, data_type, name, raw, floats = [], 0, "", None, []
    for number, wire, value in fields(buf):
        if number == 1:
            if wire == 0:
                dims.append(value)
            else:
                j = 0
                while j < len(value):
                    d, j = read_varint(value, j)
                    dims.append(d)
        elif number == 2:
            data_type = value
        elif number == 4:
            floats.append(value)
        elif number == 8:
            name = value.decode("utf-8")
        elif number == 9:
            raw = bytes(value)
    if data_type != ONNX_FLOAT:
        return None
    count = 1
    for d in dims:
        count *= d
    if raw is not None:
        values = struct.unpack(f"<{count}f", raw)
    else:
        packed = b"".join(f if isinstance(f, (bytes, bytearray, memoryview)) else struct.pack("<f", f) for f in floats)
        values = struct.unpack(f"<{count}f", packed)
    return name, dims, values


def collect_constants(graph_buf, out):
    """Every float constant of a graph and its sub-graphs, keyed by output name."""
    for number, _, value in fields(graph_buf):
        if number == 5:  # initializer
            t = parse_tensor(value)
            if t:
                out[t[0]] = (t[1], t[2])
        elif number == 1:  # node
            outputs, op, attributes = [], "", []
            for n, _, v in fields(value):
                if n == 2:
                    outputs.append(v.decode("utf-8"))
                elif n == 4:
                    op = v.decode("utf-8")
                elif n == 5:
                    attributes.append(v)
            for attribute in attributes:
                for n, _, v in fields(attribute):
                    if n == 5 and op == "Constant" and outputs:  # AttributeProto.t
                        t = parse_tensor(v)
                        if t:
                            out[outputs[0]] = (t[1], t[2])
                    elif n == 6:  # AttributeProto.g
                        collect_constants(v, out)


def find_16k_branch(constants):
    """Prefix of the constant names that belong to the 16 kHz branch."""
    suffix = "stft.forward_basis_buffer"
    for name, (dims, _) in constants.items():
        if name.endswith(suffix) and dims and dims[0] == STFT_ROWS_16K:
            return name[: -len(suffix)]
    raise FormatError("no 16 kHz branch (STFT basis with 258 rows) in the model")


def squeeze(dims):
    return [d for d in dims if d != 1]


def write_model(constants, prefix, out):
    out.write(struct.pack("<i", 0x67676D6C))
    out.write(struct.pack("<i", len(MODEL_TYPE)))
    out.write(MODEL_TYPE)
    out.write(struct.pack("<3i", *VERSION))
    out.write(struct.pack("<2i", WINDOW_SIZE, CONTEXT_SIZE))
    out.write(struct.pack("<i", len(ENCODER_IN)))
    for cin, cout in zip(ENCODER_IN, ENCODER_OUT):
        out.write(struct.pack("<3i", cin, cout, KERNEL_SIZE))
    out.write(struct.pack("<2i", LSTM_INPUT, LSTM_HIDDEN))
    out.write(struct.pack("<2i", FINAL_CONV_IN, FINAL_CONV_OUT))

    for ggml_name, onnx_suffix in TENSORS:
        key = prefix + onnx_suffix
        if key not in constants:
            raise FormatError(f"tensor {onnx_suffix} is missing from the 16 kHz branch")
        dims, values = constants[key]
        if onnx_suffix.startswith("stft."):
            # The basis keeps its middle axis of 1: (rows, 1, taps) -> (taps, 1, rows).
            shape = [dims[2], dims[1], dims[0]]
            half = True
        else:
            shape = list(reversed(squeeze(dims)))[:4]
            half = "weight" in onnx_suffix and ("encoder" in onnx_suffix or "decoder.decoder.2" in onnx_suffix)
        name = ggml_name.encode("utf-8")
        out.write(struct.pack("<3i", len(shape), len(name), 1 if half else 0))
        for d in shape:
            out.write(struct.pack("<i", d))
        out.write(name)
        out.write(struct.pack(f"<{len(values)}{'e' if half else 'f'}", *values))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--sha256", help="expected digest of the output")
    args = parser.parse_args()

    with open(args.input, "rb") as f:
        model = f.read()
    graph = next((v for n, _, v in fields(model) if n == 7), None)
    if graph is None:
        raise FormatError("the file holds no ONNX graph")
    constants = {}
    collect_constants(graph, constants)
    prefix = find_16k_branch(constants)

    tmp = args.output + ".tmp"
    with open(tmp, "wb") as out:
        write_model(constants, prefix, out)
    if args.sha256:
        with open(tmp, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        if digest != args.sha256.lower():
            os.remove(tmp)
            print(f"convert-silero-onnx: output digest {digest} differs from the expected {args.sha256}", file=sys.stderr)
            return 1
    os.replace(tmp, args.output)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (FormatError, OSError, struct.error) as e:
        print(f"convert-silero-onnx: {e}", file=sys.stderr)
        sys.exit(1)
