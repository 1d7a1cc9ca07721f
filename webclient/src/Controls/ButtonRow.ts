/// <reference path="Button.ts" />
/// <reference path="Container.ts" />
/// <reference path="../Event.ts" />
namespace Marrowlume {
    // "Cancel" and a screen's save button, side by side under its fields.
    export function cancelAndSave(cancelClicked: Event0, save: Button, saveClicked: Event0): Container {
        const buttons = new Container();
        buttons.setMargin("10px 0 20px 0");
        const cancel = new Button();
        cancel.setText("Cancel");
        cancel.clicked.subscribe(() => cancelClicked.raise());
        save.setMargin("0 0 0 10px");
        save.clicked.subscribe(() => saveClicked.raise());
        buttons.appendChild(cancel);
        buttons.appendChild(save);
        return buttons;
    }
}
