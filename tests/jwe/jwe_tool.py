#!/usr/bin/python3
"""Command line around quorvel_jwe for tests.

  jwe_tool.py genkey DIR CLIENT_ID AGENT_ID   writes company.pem and configuration.json
  jwe_tool.py decrypt KEY.pem [FILE]           decrypts an envelope or an upload (stdin
                                               without FILE); prints JSON, exit 1 on failure
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quorvel_jwe  # noqa: E402


def main(argv):
    if len(argv) >= 5 and argv[1] == "genkey":
        out, client_id, agent_id = argv[2], argv[3], argv[4]
        os.makedirs(out, exist_ok=True)
        pem, der = quorvel_jwe.generate_key()
        with open(os.path.join(out, "company.pem"), "w") as f:
            f.write(pem)
        with open(os.path.join(out, "configuration.json"), "w") as f:
            json.dump(quorvel_jwe.company_configuration(der, client_id, agent_id), f)
        return 0
    if len(argv) >= 3 and argv[1] == "decrypt":
        with open(argv[2]) as f:
            pem = f.read()
        text = open(argv[3]).read() if len(argv) > 3 else sys.stdin.read()
        body = json.loads(text)
        try:
            if "protected" in body:
                result = quorvel_jwe.decrypt(body, pem)
            else:
                result = quorvel_jwe.decrypt_upload(body, pem)
        except Exception as e:  # any failure of the independent implementation
            print(f"decryption failed: {type(e).__name__}: {e}", file=sys.stderr)
            return 1
        print(json.dumps(result, ensure_ascii=False))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
