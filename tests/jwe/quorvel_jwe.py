"""Company keys and an independent check of the agent's telemetry envelopes.

Decryption uses jwcrypto (RFC 7516), not the agent's own code.
"""
import base64
import hashlib
import json

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from jwcrypto import jwe, jwk

ALLOWED = ["RSA-OAEP-256", "A256GCM"]


def b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def b64url_decode(text: str) -> bytes:
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def generate_key(bits=3072, exponent=65537):
    """A private key as PEM text and its public key as DER SubjectPublicKeyInfo."""
    key = rsa.generate_private_key(public_exponent=exponent, key_size=bits)
    pem = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                            serialization.NoEncryption()).decode("ascii")
    der = key.public_key().public_bytes(serialization.Encoding.DER,
                                        serialization.PublicFormat.SubjectPublicKeyInfo)
    return pem, der


def public_der(private_pem: str) -> bytes:
    key = serialization.load_pem_private_key(private_pem.encode("ascii"), password=None)
    return key.public_key().public_bytes(serialization.Encoding.DER,
                                         serialization.PublicFormat.SubjectPublicKeyInfo)


def company_configuration(der: bytes, client_id: str, agent_id: str) -> dict:
    return {
        "ready": True,
        "clientId": client_id,
        "agentId": agent_id,
        "keyId": hashlib.sha256(der).hexdigest(),
        "algorithm": "RSA-OAEP-256",
        "publicKey": b64url(der),
    }


def decrypt(envelope: dict, private_pem: str) -> dict:
    """{"header": ..., "headerKeys": [...], "payload": ...}; raises on any failure."""
    key = jwk.JWK.from_pem(private_pem.encode("ascii"))
    token = jwe.JWE()
    token.allowed_algs = ALLOWED
    token.deserialize(json.dumps(envelope), key=key)
    header_text = b64url_decode(envelope["protected"]).decode("utf-8")
    header_pairs = json.loads(header_text, object_pairs_hook=lambda pairs: pairs)
    return {
        "header": json.loads(header_text),
        "headerKeys": [k for k, _ in header_pairs],
        "memberKeys": list(envelope.keys()),
        "payload": json.loads(token.payload.decode("utf-8")),
    }


def decrypt_upload(upload: dict, private_pem: str) -> dict:
    """Decrypts each envelope of an upload body ({"encrypted", "encryptedSummary"})."""
    return {name: decrypt(value, private_pem) for name, value in upload.items()
            if isinstance(value, dict) and "protected" in value}
