; Hotstrings written by hand from the script syntax
#SingleInstance Force
::btw::by the way
::a::b ; note
::semi::one`; two
::list::red, green, blue
  :*:sig::Best regards
:*?:x::y
:?:ing::ING
::same::same
::addr::
(
Street 1
City
)
Return
