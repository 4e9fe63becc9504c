#pragma once
// Credential push: a terminal's TID and password sent to the partner platform
// named by its PLATFORM setting, as a JSON webhook over HTTPS.
//
// The password and the API keys go only into the request body and a curl
// config line on its standard input (HTTPAPIREQUEST), over a verified
// connection; the audit row, the messages and the logs carry
// "xxxxxxxx" instead, also where a partner echoes the password in its reply.
// A push succeeds by the HTTP status and the reply's content: a 2xx status
// with a reply (Kreezee, SportNinja), or a JSON reply whose "status" is true
// (Spordle, HCR); an error page with a body is a failure.
#include <string>

#include "platform/CurlCall.h"

class TerminalInfo;

// PLATFORM (default "None") is exactly KREEZEE, SPORTNINJA, SPORDEV, HCR3 or SPORDLE.
bool GATECANPUSH(TerminalInfo& terminal);
// Pushes by platform, asking and telling the operator; audits every attempt
// that was sent.
void GATEPUSHTERMID(TerminalInfo& terminal);

// ---- The pieces, as plain functions -----------------------------------------------------

std::string PUSHKREEZEEBODY(bool live, const std::string& merchId, const std::string& tid,
                            const std::string& password, const std::string& orgId,
                            const std::string& type);
std::string PUSHSPORTNINJABODY(bool live, const std::string& merchId, const std::string& tid,
                               const std::string& password, const std::string& accountId);
std::string PUSHSPORDLEBODY(const std::string& orgName, const std::string& merchId,
                            const std::string& orgId, const std::string& partnerId,
                            const std::string& tid, const std::string& password,
                            const std::string& platform, bool active);

// A Kreezee or SportNinja reply: an answer with a 2xx status and a body that
// is not empty and does not say "status": false or "success": false.
bool PUSHWEBHOOKOK(const HttpApiResult& reply);
// A Spordle reply: a JSON object whose member "status" is true (2xx).
bool PUSHSPORDLEOK(const HttpApiResult& reply);

// The text with every occurrence of each secret replaced by "xxxxxxxx".
std::string PUSHMASK(std::string text, const std::vector<std::string>& secrets);

// The company database whose Kreezee pushes say "quillmont-us" (company
// setting "Kreezee US Database", default "zizodidirira").
std::string PUSHKREEZEETYPE(const std::string& companyDb);
