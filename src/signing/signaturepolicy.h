#pragma once

// The ICP-Brasil signature policy the books are signed under, in one place: a new version of the
// policy is a change here alone. A Brazilian validator checks the signature against the policy
// the signature names: its OID, the hash of the policy as the policy itself gives it
// (signPolicyHash), and where the policy is published.
namespace koral::signaturepolicy {

// PAdES with basic reference (AD-RB), version 1.3; valid from 2025-07-23 to 2037-10-22.
inline constexpr char Name[] = "PA_PAdES_AD_RB_v1_3";
inline constexpr char Oid[] = "2.16.76.1.7.1.11.1.3";
// The policy's hash algorithm (SHA-256) and its signPolicyHash, in hexadecimal.
inline constexpr char HashAlgorithmOid[] = "2.16.840.1.101.3.4.2.1";
inline constexpr char Hash[] = "23e4be4b9b362172e4ebb0e72b86a133ece5aad843d8651c6e38a0ba3f08fc60";
inline constexpr char Uri[] = "http://politicas.icpbrasil.gov.br/PA_PAdES_AD_RB_v1_3.der";

// The attributes' own OIDs (RFC 5126): id-aa-ets-sigPolicyId and the sp-uri qualifier.
inline constexpr char PolicyIdentifierAttributeOid[] = "1.2.840.113549.1.9.16.2.15";
inline constexpr char UriQualifierOid[] = "1.2.840.113549.1.9.16.5.1";

} // namespace koral::signaturepolicy
