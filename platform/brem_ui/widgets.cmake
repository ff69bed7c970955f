# The toolkit's widgets: the code editor, the text input, the context menu,
# the empty state, the status bubble, the flap and the button painter.
target_sources(brem_ui PRIVATE
  src/button.cpp
  src/code_editor.cpp
  src/code_lexer.cpp
  src/context_menu.cpp
  src/empty_state.cpp
  src/flap.cpp
  src/shared_text.cpp
  src/status_bubble.cpp
  src/text_edit.cpp
  src/text_input.cpp)
