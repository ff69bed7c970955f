// An overload set of lambdas for std::visit:
//   std::visit(brem::Overloaded{[](const A&) {...}, [](const B&) {...}}, v);
#pragma once

namespace brem {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace brem
