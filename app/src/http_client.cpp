/*
 * Turns an asynchronous Qt network request into a blocking call that fills a sign::HttpReply. Post
 * and Get both go through Run, which checks the address, sends the request and waits in a local
 * event loop. A reason to give up early (another scheme, too many bytes, the deadline, a cancel)
 * is written to one local string, and that string becomes the error. Cancel reaches the request in
 * flight through active_, which Run sets after sending and clears once the wait is over.
 */
#include "kip/app/http_client.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "kip/runtime/failure.h"
#include "kip/runtime/services.h"

namespace kip {

void HttpHelper::Cancel() {
  if (auto* r = qobject_cast<QNetworkReply*>(active_)) {
    // abort() finishes the reply, so the mark must be there first: Run looks for it after the wait
    // to tell a cancel from a network error.
    r->setProperty("kipCancelled", true);
    r->abort();
  }
}

void HttpHelper::Post(const std::string& url, const std::vector<std::string>& headers,
                      const std::vector<uint8_t>& body, sign::HttpReply& reply) {
  Run("POST", url, headers, &body, reply);
}

void HttpHelper::Get(const std::string& url, const std::vector<std::string>& headers, sign::HttpReply& reply) {
  Run("GET", url, headers, nullptr, reply);
}

void HttpHelper::Run(const std::string& verb, const std::string& url, const std::vector<std::string>& headers,
                     const std::vector<uint8_t>* body, sign::HttpReply& reply) {
  reply = sign::HttpReply();
  const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
  const QString scheme = target.scheme().toLower();
  if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      target.host().isEmpty()) {
    reply.error = "\"" + url + "\" is not an http or https address.";
    return;
  }
  QNetworkAccessManager manager;
  QNetworkRequest request(target);
  // A redirect may move the request, never change its scheme.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  for (const std::string& h : headers) {
    const size_t colon = h.find(':');
    // A header without a colon is dropped; "Accept:  text/plain" is sent as name "Accept" and
    // value "text/plain".
    if (colon == std::string::npos) continue;
    std::string value = h.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    request.setRawHeader(QByteArray::fromStdString(h.substr(0, colon)), QByteArray::fromStdString(value));
  }
  QNetworkReply* r = verb == "POST"
                         ? manager.post(request, QByteArray(reinterpret_cast<const char*>(body->data()),
                                                            static_cast<qsizetype>(body->size())))
                         : manager.get(request);
  active_ = r;
  QByteArray received;
  std::string stop;
  QEventLoop loop;
  QObject::connect(r, &QNetworkReply::redirected, r, [&, r](const QUrl& next) {
    if (next.scheme().toLower() != scheme) {
      stop = "the server redirected to another scheme (" + next.scheme().toStdString() + ").";
      r->abort();
      return;
    }
    // Under the user-verified policy the redirect waits for this signal; without it the request
    // would not go on.
    r->redirectAllowed();
  });
  QObject::connect(r, &QNetworkReply::readyRead, r, [&, r] {
    received += r->readAll();
    if (received.size() > limits_.maxReplyBytes) {
      stop = "the reply is larger than " + std::to_string(limits_.maxReplyBytes) + " bytes.";
      r->abort();
    }
  });
  QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, r, [&, r] {
    stop = "no complete reply within " + std::to_string(limits_.timeoutMs / 1000) + " seconds.";
    r->abort();
  });
  // Started once and not renewed by arriving data, so it bounds the whole exchange.
  deadline.start(limits_.timeoutMs);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, r, [&, r] {
    bool cancel = false;
    if (cancelled) {
      cancel = cancelled();
    } else {
      // Without a cancelled hook, a failure raised by the progress check is the cancel signal.
      cancel = CatchFailure([] { Progress().ProgressCheckCancel(); }).failed;
    }
    if (cancel) {
      stop = "Cancelled.";
      r->abort();
    }
  });
  poll.start(100);
  // A reply that has already finished has sent its signal, and a loop entered after that would
  // wait for a quit that never comes.
  if (!r->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  poll.stop();
  deadline.stop();
  active_ = nullptr;
  if (r->property("kipCancelled").toBool() && stop.empty()) stop = "Cancelled.";
  if (stop.empty()) received += r->readAll();
  // The last readAll can add bytes that the readyRead check did not count.
  if (stop.empty() && received.size() > limits_.maxReplyBytes)
    stop = "the reply is larger than " + std::to_string(limits_.maxReplyBytes) + " bytes.";
  const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  reply.status = status.isValid() ? status.toInt() : 0;
  const QVariant type = r->header(QNetworkRequest::ContentTypeHeader);
  reply.hasContentType = r->hasRawHeader("Content-Type");
  if (type.isValid()) reply.contentType = type.toString().toStdString();
  // An HTTP error status such as 404 is not reported as an error here: error stays empty and the
  // page goes to body. Status 0 means that no HTTP answer came.
  if (!stop.empty()) {
    reply.error = stop;
  } else if (r->error() != QNetworkReply::NoError && reply.status == 0) {
    reply.error = r->errorString().toStdString();
  }
  if (reply.error.empty()) reply.body.assign(received.begin(), received.end());

}

HttpHelper& ProgramHttp() {
  static HttpHelper helper;
  return helper;
}

}  // namespace kip
