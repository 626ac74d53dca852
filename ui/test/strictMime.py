"""Reads raw messages the way a strict receiver does and reports what it found.

stdin: a JSON list of base64url `raw` values. stdout: one JSON report per message with the
defects Python's email package (policy SMTP) records on the message, its parts and their headers,
the line lengths, and each part and header as a receiver decodes it.
"""

import base64
import email
import email.policy
import json
import sys


def header_report(message):
    headers = {}
    for name in ("To", "Cc", "Bcc", "Subject", "In-Reply-To", "References"):
        value = message[name]
        if value is None:
            continue
        entry = {"text": str(value)}
        if hasattr(value, "addresses"):
            entry["addresses"] = [[a.display_name, a.addr_spec] for a in value.addresses]
        headers[name] = entry
    return headers


def report(raw_b64):
    raw = base64.urlsafe_b64decode(raw_b64 + "=" * (-len(raw_b64) % 4))
    head, _, body = raw.partition(b"\r\n\r\n")
    lines = raw.split(b"\r\n")
    message = email.message_from_bytes(raw, policy=email.policy.SMTP)
    defects = []
    parts = []
    for part in message.walk():
        defects += [type(d).__name__ for d in part.defects]
        for name, value in part.items():
            defects += [f"{name}: {type(d).__name__}" for d in getattr(value, "defects", ())]
        entry = {
            "type": part.get_content_type(),
            "encoding": part.get("Content-Transfer-Encoding", ""),
            "filename": part.get_filename(),
        }
        if part.get_content_maintype() == "message" and part.is_multipart():
            # An attached message: its parts follow in the walk.
            entry["subject"] = str(part.get_payload(0)["Subject"])
            parts.append(entry)
            continue
        if part.is_multipart():
            continue
        content = part.get_content()
        if isinstance(content, str):
            entry["text"] = content.replace("\r\n", "\n")
        else:
            entry["data"] = base64.b64encode(content).decode()
        parts.append(entry)
    return {
        "defects": defects,
        "sevenBit": all(byte < 128 for byte in raw),
        "bareLineEnds": any(b"\n" in line or b"\r" in line for line in lines),
        "longestHeaderLine": max(len(line) for line in head.split(b"\r\n")),
        "longestLine": max(len(line) for line in lines),
        "headers": header_report(message),
        "parts": parts,
    }


json.dump([report(raw) for raw in json.load(sys.stdin)], sys.stdout)
