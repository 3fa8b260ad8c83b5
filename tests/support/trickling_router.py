"""A router that answers the UPnP discovery at once and then sends its
device description one byte a second for as long as it runs: a peer the
UPnP library's own time-outs never stop. NAT-PMP it answers at once, with
PUBLIC_ADDRESS. Run it in the router's namespace (router_network.py): it
prints "ready PORT" once its sockets listen.

    trickling_router.py LAN_ADDRESS PUBLIC_ADDRESS
"""

import socket
import struct
import sys
import threading
import time

SSDP_GROUP = "239.255.255.250"
SSDP_PORT = 1900
NATPMP_PORT = 5351
TRICKLE_INTERVAL_S = 1.0


def answer_discovery(udp, location):
    while True:
        data, peer = udp.recvfrom(4096)
        if not data.startswith(b"M-SEARCH"):
            continue
        searched = b"urn:schemas-upnp-org:device:InternetGatewayDevice:1"
        for line in data.split(b"\r\n"):
            if line.lower().startswith(b"st:"):
                searched = line[3:].strip()
        udp.sendto(b"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: " + searched +
                   b"\r\nUSN: uuid:4b6e7a1c-0000-4c2a-9e51-000000000000::" + searched +
                   b"\r\nEXT:\r\nSERVER: Linux UPnP/1.1 trickle/1\r\nLOCATION: " +
                   location.encode("ascii") + b"\r\n\r\n", peer)


def answer_natpmp(udp, public_address):
    started = time.monotonic()
    while True:
        data, peer = udp.recvfrom(64)
        # Version 0, opcode 0: the public address request; the answer is its
        # opcode + 128, result 0, the seconds since the mapping table began.
        if data[:2] == b"\0\0":
            udp.sendto(struct.pack("!BBHI4s", 0, 128, 0, int(time.monotonic() - started),
                                   socket.inet_aton(public_address)), peer)


def trickle(connection):
    with connection:
        try:
            connection.recv(4096)
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n"
                               b"Connection: close\r\n\r\n<?xml version=\"1.0\"?>")
            while True:
                time.sleep(TRICKLE_INTERVAL_S)
                connection.sendall(b" ")
        except OSError:
            pass


def main():
    lan_address, public_address = sys.argv[1:3]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((lan_address, 0))
    listener.listen(64)
    port = listener.getsockname()[1]

    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    udp.bind(("", SSDP_PORT))
    udp.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                   struct.pack("4s4s", socket.inet_aton(SSDP_GROUP),
                               socket.inet_aton(lan_address)))
    location = f"http://{lan_address}:{port}/rootDesc.xml"
    threading.Thread(target=answer_discovery, args=(udp, location), daemon=True).start()
    natpmp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    natpmp.bind((lan_address, NATPMP_PORT))
    threading.Thread(target=answer_natpmp, args=(natpmp, public_address), daemon=True).start()
    print(f"ready {port}", flush=True)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=trickle, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    main()
