"""What a Windows shortcut (.lnk, the Shell Link binary format) starts: the
target's local path from its link information, and the working directory
and arguments from its string data. Enough for the shortcuts an installer
makes, which name a local file."""

import struct

HEADER_SIZE = 0x4C
HAS_TARGET_ID_LIST = 0x01
HAS_LINK_INFO = 0x02
IS_UNICODE = 0x80
# The string data that follow the link information, in this order.
STRINGS = ((0x04, "name"), (0x08, "relative_path"), (0x10, "working_dir"),
           (0x20, "arguments"), (0x40, "icon_location"))
VOLUME_ID_AND_LOCAL_BASE_PATH = 0x01
# Link information headers this long also hold the path in UTF-16.
UNICODE_LINK_INFO_HEADER = 0x24


def _terminated(data, start, width):
    """The text at `start` up to its terminating zero, in bytes of `width`."""
    end = start
    while data[end:end + width] != b"\0" * width:
        end += width
    return data[start:end].decode("utf-16-le" if width == 2 else "cp1252")


def read_shell_link(data):
    """The shortcut's target, working_dir, arguments and other strings,
    each the empty text when the shortcut has none."""
    header_size, = struct.unpack_from("<I", data, 0)
    if header_size != HEADER_SIZE:
        raise ValueError(f"not a shell link: header size {header_size}")
    flags, = struct.unpack_from("<I", data, 20)
    position = header_size
    if flags & HAS_TARGET_ID_LIST:
        id_list_size, = struct.unpack_from("<H", data, position)
        position += 2 + id_list_size

    link = {"target": ""}
    if flags & HAS_LINK_INFO:
        info_size, info_header_size, info_flags = struct.unpack_from("<3I", data, position)
        if info_flags & VOLUME_ID_AND_LOCAL_BASE_PATH:
            if info_header_size >= UNICODE_LINK_INFO_HEADER:
                offset, = struct.unpack_from("<I", data, position + 28)
                link["target"] = _terminated(data, position + offset, 2)
            else:
                offset, = struct.unpack_from("<I", data, position + 16)
                link["target"] = _terminated(data, position + offset, 1)
        position += info_size

    width = 2 if flags & IS_UNICODE else 1
    for flag, name in STRINGS:
        text = ""
        if flags & flag:
            count, = struct.unpack_from("<H", data, position)
            position += 2
            raw = data[position:position + count * width]
            position += count * width
            # Wine counts the terminating zero too; the format does not.
            text = raw.decode("utf-16-le" if width == 2 else "cp1252").rstrip("\0")
        link[name] = text
    return link
