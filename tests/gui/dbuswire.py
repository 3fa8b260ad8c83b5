"""A D-Bus client speaking the wire protocol over the bus socket itself.

busctl, gdbus and dbus-send take each argument on their command line, too
short for a request of a million ids, and start a process per call, too
slow for a flood; Debian's Python has no D-Bus module of its own. This one
marshals what the window's tests send (little-endian, no file descriptors).
"""

import os
import select
import socket
import struct
import time

METHOD_CALL, METHOD_RETURN, ERROR = 1, 2, 3
NO_REPLY_EXPECTED = 0x1

_ALIGN = {"y": 1, "b": 4, "n": 2, "q": 2, "i": 4, "u": 4, "x": 8, "t": 8, "d": 8, "h": 4,
          "s": 4, "o": 4, "g": 1, "v": 1, "a": 4, "(": 8, "{": 8}
_FIXED = {"y": "B", "b": "I", "n": "h", "q": "H", "i": "i", "u": "I", "x": "q", "t": "Q",
          "d": "d", "h": "I"}
_PATH, _INTERFACE, _MEMBER, _ERROR_NAME, _REPLY_SERIAL, _DESTINATION, _SIGNATURE = (
    1, 2, 3, 4, 5, 6, 8)


def _type_end(signature, start):
    code = signature[start]
    if code == "a":
        return _type_end(signature, start + 1)
    if code in "({":
        close = ")" if code == "(" else "}"
        position = start + 1
        while signature[position] != close:
            position = _type_end(signature, position)
        return position + 1
    return start + 1


def split(signature):
    """The complete types a signature lists."""
    types, position = [], 0
    while position < len(signature):
        end = _type_end(signature, position)
        types.append(signature[position:end])
        position = end
    return types


def _pad(buffer, alignment):
    buffer.extend(b"\0" * (-len(buffer) % alignment))


def write(buffer, kind, value):
    """Appends value as D-Bus type `kind`; a variant is (signature, value)."""
    code = kind[0]
    _pad(buffer, _ALIGN[code])
    if code in _FIXED:
        buffer.extend(struct.pack("<" + _FIXED[code], value))
    elif code in "so":
        data = value.encode()
        buffer.extend(struct.pack("<I", len(data)) + data + b"\0")
    elif code == "g":
        data = value.encode()
        buffer.extend(bytes([len(data)]) + data + b"\0")
    elif code == "v":
        signature, inner = value
        write(buffer, "g", signature)
        write(buffer, signature, inner)
    elif code == "a":
        length_at = len(buffer)
        buffer.extend(b"\0\0\0\0")
        element = kind[1:]
        _pad(buffer, _ALIGN[element[0]])
        start = len(buffer)
        if element in _FIXED:
            # Packed at once: a million ids take a moment instead of seconds.
            buffer.extend(struct.pack(f"<{len(value)}{_FIXED[element]}", *value))
        else:
            for item in (value.items() if element[0] == "{" else value):
                write(buffer, element, item)
        struct.pack_into("<I", buffer, length_at, len(buffer) - start)
    else:
        for member, item in zip(split(kind[1:-1]), value):
            write(buffer, member, item)


def read(data, position, kind):
    """(value, position after it) of type `kind` at position."""
    code = kind[0]
    position += -position % _ALIGN[code]
    if code in _FIXED:
        form = "<" + _FIXED[code]
        return struct.unpack_from(form, data, position)[0], position + struct.calcsize(form)
    if code in "so":
        (length,) = struct.unpack_from("<I", data, position)
        return data[position + 4:position + 4 + length].decode(), position + 5 + length
    if code == "g":
        length = data[position]
        return data[position + 1:position + 1 + length].decode(), position + 2 + length
    if code == "v":
        signature, position = read(data, position, "g")
        return read(data, position, signature)
    if code == "a":
        (length,) = struct.unpack_from("<I", data, position)
        position += 4
        position += -position % _ALIGN[kind[1]]
        end, items = position + length, []
        while position < end:
            item, position = read(data, position, kind[1:])
            items.append(item)
        return (dict(items) if kind[1] == "{" else items), position
    members = []
    for member in split(kind[1:-1]):
        value, position = read(data, position, member)
        members.append(value)
    return tuple(members), position


class Reply:
    def __init__(self, kind, fields, body):
        self.kind = kind
        self.error = fields.get(_ERROR_NAME) if kind == ERROR else None
        self.reply_serial = fields.get(_REPLY_SERIAL)
        self.body_size = len(body)
        values, position = [], 0
        for member in split(fields.get(_SIGNATURE, "")):
            value, position = read(body, position, member)
            values.append(value)
        self.values = values


class Connection:
    """One connection to the bus at `address` (unix:path=...), until close()."""

    def __init__(self, address, timeout=20.0):
        options = dict(part.split("=", 1) for part in address.split(":", 1)[1].split(","))
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(options["path"])
        self.sock.sendall(b"\0AUTH EXTERNAL " + str(os.getuid()).encode().hex().encode()
                          + b"\r\n")
        answer = b""
        while not answer.endswith(b"\r\n"):
            answer += self.sock.recv(1)
        if not answer.startswith(b"OK "):
            raise RuntimeError(f"the bus refused us: {answer!r}")
        self.sock.sendall(b"BEGIN\r\n")
        self.sock.setblocking(False)
        self.serial = 0
        self.received = bytearray()
        # A flood's sender has no use for the answers.
        self.drop_received = False
        self.unique_name = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "Hello").values[0]

    def close(self):
        self.sock.close()

    def message(self, destination, path, interface, member, signature="", args=(), flags=0):
        """A method call's bytes, with a serial of its own."""
        self.serial += 1
        body = bytearray()
        for kind, value in zip(split(signature), args):
            write(body, kind, value)
        fields = [(_PATH, ("o", path)), (_INTERFACE, ("s", interface)),
                  (_MEMBER, ("s", member)), (_DESTINATION, ("s", destination))]
        if signature:
            fields.append((_SIGNATURE, ("g", signature)))
        header = bytearray(struct.pack("<cBBBII", b"l", METHOD_CALL, flags, 1, len(body),
                                       self.serial))
        write(header, "a(yv)", fields)
        _pad(header, 8)
        return bytes(header + body)

    def send(self, data, deadline=None):
        """Sends data whole, reading (and dropping) what arrives meanwhile."""
        sent = 0
        while sent < len(data):
            if deadline is not None and time.monotonic() >= deadline:
                break
            readable, writable, _ = select.select([self.sock], [self.sock], [], 1.0)
            if readable:
                self._receive_some()
            if writable:
                sent += self.sock.send(data[sent:sent + (1 << 20)])
        return sent

    def _receive_some(self):
        chunk = self.sock.recv(1 << 20)
        if not chunk:
            raise ConnectionError("the bus closed our connection")
        if not self.drop_received:
            self.received.extend(chunk)

    def _next_message(self):
        if len(self.received) < 16:
            return None
        body_size, _serial, fields_size = struct.unpack_from("<III", self.received, 4)
        header_size = 16 + fields_size + (-(16 + fields_size) % 8)
        if len(self.received) < header_size + body_size:
            return None
        kind = self.received[1]
        fields = dict(read(self.received, 12, "a(yv)")[0])
        body = bytes(self.received[header_size:header_size + body_size])
        del self.received[:header_size + body_size]
        return Reply(kind, fields, body)

    def reply(self, serial, timeout):
        """The answer to the call with this serial; signals and other answers are dropped."""
        deadline = time.monotonic() + timeout
        while True:
            message = self._next_message()
            while message is not None:
                if message.kind in (METHOD_RETURN, ERROR) and message.reply_serial == serial:
                    return message
                message = self._next_message()
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no answer to call {serial} within {timeout} s")
            if select.select([self.sock], [], [], left)[0]:
                self._receive_some()

    def call(self, destination, path, interface, member, signature="", args=(), timeout=20.0):
        self.send(self.message(destination, path, interface, member, signature, args))
        return self.reply(self.serial, timeout)
